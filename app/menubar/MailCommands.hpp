#pragma once

#include "app/shell/ModelCommands.hpp"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace qp {

class AddAccountItems;
class AppModel;
class EditCommands;
class MessageMenu;
class MessageOperations;
class SortMenu;

// The main window's menu bar: File, Edit, View, Mailbox and Message. Every
// item acts through the model; titles and enabled states follow it.
class MailCommands : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        ModelCommands commands;
        // Opens a window by id ("settings", "imap-setup").
        std::function<void(const QString& id)> openWindow;
        // What "Show/Hide Sidebar" and "Show/Hide Toolbar" show and hide.
        QPointer<QWidget> sidebar;
        QPointer<QWidget> toolbar;
        // Where the Delete key trashes the selected messages: the part of the
        // window holding the list and the reader.
        QPointer<QWidget> messageArea;
    };

    MailCommands(AppModel& model, MessageOperations& operations, Hooks hooks, QMenuBar& bar);
    ~MailCommands() override;

    // File
    QAction* newMessage;
    QAction* settings;
    QAction* close;
    QAction* quit;
    // Edit: the standard items, enabled while the focused widget can
    // perform them and dispatched only to it.
    QAction* undo;
    QAction* redo;
    QAction* cut;
    QAction* copy;
    QAction* paste;
    QAction* deleteItem;
    QAction* selectAll;
    // View
    QMenu* sortByMenu;
    QAction* showPreview;
    QAction* biggerText;
    QAction* smallerText;
    QAction* actualSize;
    QAction* sidebarToggle;
    QAction* toolbarToggle;
    // Mailbox
    QAction* getAllNewMail;
    QAction* newest;
    QAction* newer;
    QAction* older;
    QAction* oldest;
    QMenu* goToMenu;
    std::array<QAction*, 7> goTo{};
    QAction* newLabel;
    QAction* renameLabel;
    QAction* deleteLabel;
    QMenu* addAccountMenu;
    QAction* accounts;

    QMenu* fileMenu;
    QMenu* editMenu;
    QMenu* viewMenu;
    QMenu* mailboxMenu;
    QMenu* messageMenu;

    SortMenu* sortMenu() const { return sortMenu_; }
    EditCommands* editCommands() const { return editCommands_; }
    MessageMenu* messageActions() const { return messageMenu_; }

    // Closes every window (a changed draft asks first) and quits only when all
    // of them closed.
    static void quitApplication();
    // Closes the visible windows in turn; false as soon as one refuses.
    static bool closeAllWindows();

private:
    void buildFile();
    void buildEdit();
    void buildView();
    void buildMailbox();
    void update();
    void updateViewToggles();
    // Runs the model's coroutine in a task.
    void startTask(std::function<QCoro::Task<>(AppModel&)> body);

    AppModel& model_;
    MessageOperations& operations_;
    Hooks hooks_;
    SortMenu* sortMenu_ = nullptr;
    MessageMenu* messageMenu_ = nullptr;
    AddAccountItems* addAccountItems_ = nullptr;
    EditCommands* editCommands_ = nullptr;
};

} // namespace qp
