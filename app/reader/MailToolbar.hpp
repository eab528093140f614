#pragma once

#include "app/model/AppModel.hpp"
#include "app/reader/ToolbarState.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QAction;
class QToolBar;

namespace qp {

// The main toolbar's entries as actions: Get Mail, New Message, then
// Archive, Delete, Junk; Reply, Reply All, Forward; and Star. They follow the
// model's signals; each acts on the messages selected when it is pressed.
class MailToolbar : public QObject {
    Q_OBJECT
public:
    enum class Removal { archive, trash, markSpam };

    // The model's message and compose operations the toolbar calls.
    struct Operations {
        // The message shown in the reader, else the list's selected ones.
        std::function<std::vector<MessageSummary>()> selectedMessages;
        // A new message to the given address (empty: none).
        std::function<void(const std::string&)> newMessage;
        std::function<void(const std::vector<MessageSummary>&, Removal)> remove;
        // A reply to the first selected message, as the preparation given.
        std::function<QCoro::Task<>(bool replyAll, AppModel::ComposeWanted)> reply;
        // Fetches the first selected message and forwards it.
        std::function<QCoro::Task<>(AppModel::ComposeWanted)> forward;
        std::function<void(const std::vector<MessageSummary>&)> toggleStar;
    };

    MailToolbar(AppModel& model, Operations operations, QObject* parent = nullptr);

    // In order; nullptr stands for a gap between groups.
    std::vector<QAction*> entries() const;
    void addTo(QToolBar& toolbar) const;
    // Reads the model again (the model's signals call it).
    void refresh();

    QAction* getMail() const { return getMail_; }
    QAction* newMessage() const { return newMessage_; }
    QAction* archive() const { return archive_; }
    QAction* trash() const { return trash_; }
    QAction* junk() const { return junk_; }
    QAction* reply() const { return reply_; }
    QAction* replyAll() const { return replyAll_; }
    QAction* forward() const { return forward_; }
    QAction* star() const { return star_; }

    // The symbol name of an action's icon ("star", "star.fill", ...).
    static QString symbol(const QAction* action);
    // "Get New Mail (Ctrl+Shift+N)", the shortcut written the desktop's way.
    static QString getMailHelp();

private:
    QAction* makeAction(const QString& title, const QString& symbol, const QString& help);
    void setSymbol(QAction* action, const QString& symbol);
    std::vector<MessageSummary> selected() const;

    AppModel& model_;
    Operations ops_;
    QAction* getMail_;
    QAction* newMessage_;
    QAction* archive_;
    QAction* trash_;
    QAction* junk_;
    QAction* reply_;
    QAction* replyAll_;
    QAction* forward_;
    QAction* star_;
};

} // namespace qp
