#pragma once

#include "MessageActionsState.hpp"
#include "model/MessageSummary.hpp"

#include <QObject>
#include <QPointer>
#include <memory>
#include <vector>

class QAction;
class QMenu;

namespace qp {

class AppModel;
class MessageOperations;

// The actions on a set of messages: Open, Reply, Reply All, Forward, the read
// and star toggles, Archive, Move To, Label As, the spam action, Delete, Show
// Messages from Sender, Copy Sender Address and Save As…. The table makes one
// per right click over the clicked rows, without shortcuts; the menu bar keeps
// one over the selected messages with its shortcuts (see MessageMenu). The
// titles, enabled states and presence follow refresh(); the two submenus are
// filled each time they open.
class MessageActions : public QObject {
    Q_OBJECT
public:
    MessageActions(AppModel& model, MessageOperations& operations, bool showShortcuts,
                   QObject* parent = nullptr);
    ~MessageActions() override;

    const std::vector<MessageSummary>& items() const { return items_; }
    // Takes the messages and refreshes.
    void setItems(std::vector<MessageSummary> items);
    // Titles, enabled states and presence from the model's current state.
    void refresh();

    // Adds the items, with their dividers, to `menu`.
    void addTo(QMenu& menu) const;

    // Fill the submenus as opening them does.
    void fillMoveToMenu();
    void fillLabelAsMenu();

    QAction* const openAction;
    QAction* const replyAction;
    QAction* const replyAllAction;
    QAction* const forwardAction;
    QAction* const readAction;
    QAction* const starAction;
    QAction* const archiveAction;
    QAction* const spamAction;
    QAction* const deleteAction;
    QAction* const showFromSenderAction;
    QAction* const copySenderAction;
    QAction* const saveAsAction;
    QMenu* moveToMenu() const { return moveToMenu_.get(); }
    QMenu* labelAsMenu() const { return labelAsMenu_.get(); }

private:
    QAction* makeAction(const char* title);
    std::optional<MessageSummary> singleItem() const;
    void applyLabelToggle(const MailLabel& label, bool applied);

    AppModel& model_;
    MessageOperations& operations_;
    std::vector<MessageSummary> items_;
    MessageActionsState state_;
    std::unique_ptr<QMenu> moveToMenu_;
    std::unique_ptr<QMenu> labelAsMenu_;
};

} // namespace qp
