#pragma once

#include <QTreeView>

namespace qp {

// The sidebar's list: the arrow, page, Home and End keys step over the
// account headers (which cannot be selected) to the nearest mailbox or label
// row in the direction of the move, so the keyboard crosses from one
// account's section into the next. With no such row the cursor stays.
class SidebarTree : public QTreeView {
    Q_OBJECT
public:
    explicit SidebarTree(QWidget* parent = nullptr);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
};

} // namespace qp
