/*
 * Builds the QActions and two submenus for the messages a list has chosen, and runs them through
 * MessageOperations. setItems stores the messages and calls refresh, which derives a
 * MessageActionsState from the items, sidebar selection, current account and open message. Titles
 * and enabled flags come from that state. The handlers read items_ at trigger time. The Move To
 * and Label As menus are rebuilt each time they are about to show, so they reflect the model at
 * that moment. addTo lays the actions out in a menu.
 */
#include "MessageActions.hpp"

#include "MessageOperations.hpp"
#include "app/model/AppModel.hpp"
#include "app/shell/ShellText.hpp"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>

namespace qp {

namespace {

// The text is looked up at run time under the "MessageActions" context, so the titles passed to
// makeAction and the state's titles are translated here.
QString uiText(const std::string& text) {
    return QCoreApplication::translate("MessageActions", text.c_str());
}

// Labels and folders of the current account, in their stored order.
std::vector<MailLabel> currentLabels(const AppModel& model) {
    // With no current account, or no labels stored for it, the list is empty.
    const auto account = model.currentAccount();
    if (!account) {
        return {};
    }
    const auto found = model.labels().find(account->id);
    return found == model.labels().end() ? std::vector<MailLabel>{} : found->second;
}

} // namespace

// The actions have this object as their Qt parent. The two menus have no parent and are owned by
// the unique_ptrs instead.
MessageActions::MessageActions(AppModel& model, MessageOperations& operations, bool showShortcuts,
                               QObject* parent)
    : QObject(parent), openAction(makeAction("Open")), replyAction(makeAction("Reply")),
      replyAllAction(makeAction("Reply All")), forwardAction(makeAction("Forward")),
      readAction(makeAction("Mark as Read")), starAction(makeAction("Add Star")),
      archiveAction(makeAction("Archive")), spamAction(makeAction("Report Spam")),
      deleteAction(makeAction("Delete")),
      showFromSenderAction(makeAction("Show Messages from Sender")),
      copySenderAction(makeAction("Copy Sender Address")),
      saveAsAction(makeAction("Save As\u2026")), model_(model), operations_(operations),
      moveToMenu_(std::make_unique<QMenu>(tr("Move To"))),
      labelAsMenu_(std::make_unique<QMenu>(tr("Label As"))) {
    // Shortcuts are only attached when asked for, so the same actions can exist without them.
    if (showShortcuts) {
        openAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
        replyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
        replyAllAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
        forwardAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F));
        readAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_U));
        starAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
        archiveAction->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_A));
        spamAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_J));
        deleteAction->setShortcut(QKeySequence(Qt::Key_Delete));
        saveAsAction->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    }

    // Open, Save As and Show from Sender act only on exactly one item. With several, singleItem is
    // none and nothing happens.
    connect(openAction, &QAction::triggered, this, [this] {
        if (const auto item = singleItem()) {
            operations_.open(*item);
        }
    });
    // Reply and forward pass the optional on as it is, so with zero or several items the
    // operations get none.
    connect(replyAction, &QAction::triggered, this,
            [this] { operations_.reply(false, singleItem()); });
    connect(replyAllAction, &QAction::triggered, this,
            [this] { operations_.reply(true, singleItem()); });
    connect(forwardAction, &QAction::triggered, this,
            [this] { operations_.forward(singleItem()); });
    connect(readAction, &QAction::triggered, this, [this] { operations_.toggleRead(items_); });
    connect(starAction, &QAction::triggered, this, [this] { operations_.toggleStar(items_); });
    connect(archiveAction, &QAction::triggered, this, [this] { operations_.archive(items_); });
    // The same action either reports spam or moves back to the inbox, depending on the state
    // computed at the last refresh.
    connect(spamAction, &QAction::triggered, this, [this] {
        if (state_.spam == MessageActionsState::Spam::notSpam) {
            operations_.moveToInbox(items_);
        } else {
            operations_.markSpam(items_);
        }
    });
    connect(deleteAction, &QAction::triggered, this, [this] { operations_.trash(items_); });
    connect(showFromSenderAction, &QAction::triggered, this, [this] {
        // Searching needs a sender, so a message without a from field is skipped.
        if (const auto item = singleItem(); item && item->from) {
            operations_.searchFromSender(*item);
        }
    });
    connect(copySenderAction, &QAction::triggered, this, [this] {
        // senderAddressText may give none, and then the clipboard is left unchanged.
        if (const auto text = senderAddressText(items_)) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(*text));
        }
    });
    connect(saveAsAction, &QAction::triggered, this, [this] {
        if (const auto item = singleItem()) {
            operations_.saveMessageAs(*item);
        }
    });
    // The menus are filled lazily, just before they show.
    connect(moveToMenu_.get(), &QMenu::aboutToShow, this, &MessageActions::fillMoveToMenu);
    connect(labelAsMenu_.get(), &QMenu::aboutToShow, this, &MessageActions::fillLabelAsMenu);
    // The initial refresh sets titles and enabled flags for the empty item list.
    refresh();
}

MessageActions::~MessageActions() = default;

QAction* MessageActions::makeAction(const char* title) {
    return new QAction(uiText(title), this);
}

std::optional<MessageSummary> MessageActions::singleItem() const {
    return items_.size() == 1 ? std::optional<MessageSummary>(items_.front()) : std::nullopt;
}

void MessageActions::setItems(std::vector<MessageSummary> items) {
    items_ = std::move(items);
    refresh();
}

void MessageActions::refresh() {
    // Every enabled flag and title below comes from this one state. Calling refresh again is the
    // only way they follow later changes in the model.
    state_ = MessageActionsState::of(items_, model_.sidebarSelection(), model_.currentAccount(),
                                     operations_.openMessage().has_value());
    openAction->setText(uiText(state_.openTitle));
    openAction->setEnabled(state_.openEnabled);
    // These four need a single message, so they share singleEnabled.
    for (QAction* action : {replyAction, replyAllAction, forwardAction, saveAsAction}) {
        action->setEnabled(state_.singleEnabled);
    }
    readAction->setText(uiText(state_.readTitle));
    starAction->setText(uiText(state_.starTitle));
    for (QAction* action : {readAction, starAction, spamAction}) {
        action->setEnabled(state_.anyEnabled);
    }
    moveToMenu_->menuAction()->setEnabled(state_.anyEnabled);
    labelAsMenu_->menuAction()->setEnabled(state_.anyEnabled);
    // Label As can be hidden, not just disabled, when the state says it does not apply.
    labelAsMenu_->menuAction()->setVisible(state_.labelAsPresent);
    archiveAction->setEnabled(state_.archiveEnabled);
    deleteAction->setEnabled(state_.deleteEnabled);
    spamAction->setText(uiText(state_.spamTitle()));
    showFromSenderAction->setEnabled(state_.senderEnabled);
    copySenderAction->setEnabled(state_.senderEnabled);
}

void MessageActions::addTo(QMenu& menu) const {
    menu.addAction(openAction);
    menu.addSeparator();
    menu.addActions({replyAction, replyAllAction, forwardAction});
    menu.addSeparator();
    menu.addActions({readAction, starAction});
    menu.addSeparator();
    menu.addAction(archiveAction);
    menu.addAction(moveToMenu_->menuAction());
    menu.addAction(labelAsMenu_->menuAction());
    menu.addActions({spamAction, deleteAction});
    menu.addSeparator();
    menu.addActions({showFromSenderAction, copySenderAction, saveAsAction});
}

void MessageActions::fillMoveToMenu() {
    QMenu& menu = *moveToMenu_;
    // Clearing first keeps entries from piling up, since this runs on every show.
    menu.clear();
    const MoveToEntries entries =
        moveToEntries(model_.sidebarSelection(), model_.currentAccount(), currentLabels(model_));
    for (std::size_t i = 0; i < entries.entries.size(); ++i) {
        // A separator goes in just before the entry whose index equals dividerAfter. For example,
        // 2 puts it between the second and third entries.
        if (entries.dividerAfter == i) {
            menu.addSeparator();
        }
        const MoveTarget& entry = entries.entries[i];
        // Label paths are data: an "&" in them is shown, not taken as a mnemonic.
        const QString title = entry.target.labelValue()
                                  ? escapeMnemonics(QString::fromStdString(entry.title))
                                  : uiText(entry.title);
        QAction* action = menu.addAction(title);
        action->setEnabled(entry.enabled);
        // The target is copied into the handler. The move is skipped when it equals the mailbox
        // shown at click time, or the inbox per shownMailboxOrInbox.
        connect(action, &QAction::triggered, this, [this, target = entry.target] {
            if (target != shownMailboxOrInbox(model_.sidebarSelection())) {
                operations_.move(items_, target);
            }
        });
    }
}

void MessageActions::fillLabelAsMenu() {
    QMenu& menu = *labelAsMenu_;
    menu.clear();
    const auto labels = currentLabels(model_);
    for (const MailLabel& label : labels) {
        QAction* action = menu.addAction(escapeMnemonics(QString::fromStdString(label.path)));
        action->setCheckable(true);
        // The check mark shows only when every item carries the label.
        action->setChecked(allCarryLabel(items_, label));
        connect(action, &QAction::triggered, this,
                [this, label](bool checked) { applyLabelToggle(label, checked); });
    }
    if (!labels.empty()) {
        menu.addSeparator();
    }
    QAction* create = menu.addAction(tr("New Label\u2026"));
    connect(create, &QAction::triggered, this,
            [this] { operations_.beginCreateLabel(std::nullopt, std::nullopt, items_); });
}

void MessageActions::applyLabelToggle(const MailLabel& label, bool applied) {
    const auto& selection = model_.sidebarSelection();
    // True only when the sidebar shows this very label.
    const bool shown = selection && selection->ref == MailboxRef::label(label);
    // Unchecking the label being viewed removes the rows from the list. Any other toggle changes
    // the label in place. For example, unchecking "Work" while viewing Work gives removeFromList
    // true.
    operations_.setLabel(items_, label, applied, !applied && shown);
}

} // namespace qp
