#pragma once

#include "model/MessageSummary.hpp"

#include <QTableView>
#include <functional>
#include <vector>

class QMenu;

namespace qp {

class AppModel;
class MessageOperations;
class MessageTableModel;

// The table of the message list. Opens on a double click and on Return,
// trashes on the Delete key (it claims the key, so the Message menu's Delete,
// bound to the same key, stays quiet while the table has the focus), and
// takes the single-key shortcuts j k o e # s U c before the type-ahead search
// sees them, only here: typed elsewhere they stay text. Right click: the
// message actions over the clicked rows.
class MessageTable : public QTableView {
    Q_OBJECT
public:
    MessageTable(AppModel& model, MessageOperations& operations, QWidget* parent = nullptr);

    void setMessageModel(MessageTableModel* model);

    // The context menu for a right click at `position` (viewport coordinates);
    // null when no row is there. The caller owns it.
    QMenu* contextMenuAt(const QPoint& position);
    // The messages of a right click on `row`: the selection when the row is
    // in it, else that row; in the order of the model's list.
    std::vector<MessageSummary> clickedMessages(int row) const;

    // Type-select: only while the single-key shortcuts are off. With them on,
    // a letter that is no shortcut does nothing, so a word typed into the
    // list by mistake cannot move the selection onto a message that the next
    // letter then archives or stars.
    void keyboardSearch(const QString& search) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Whether a list key acted (j k also count on an empty list).
    bool handleListKey(QKeyEvent* event);
    void selectOnly(const std::string& id);

    AppModel& model_;
    MessageOperations& operations_;
    MessageTableModel* messages_ = nullptr;
};

} // namespace qp
