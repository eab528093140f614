/*
 * Builds the File, Edit, View, Mailbox and Message menus on the given menu bar and keeps their
 * items in step with the model. The constructor creates the five menus, fills them in that order
 * through the build functions and MessageMenu, and then ties update to model and preference
 * signals. update enables items by account, page and sidebar selection and retitles the label
 * items. Commands that run as coroutines go through startTask to the model's spawner, and
 * window-level actions go through the hooks, each checked before use because any of them may be
 * empty.
 */
#include "MailCommands.hpp"

#include "SortMenu.hpp"
#include "app/model/AppModel.hpp"
#include "app/model/Preferences.hpp"
#include "app/shell/AddAccountItems.hpp"
#include "app/shell/EditCommands.hpp"
#include "app/shell/ShellText.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/MessageMenu.hpp"
#include "app/table/MessageOperations.hpp"
#include "app/table/MessageTable.hpp"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace qp {

namespace {

// NativeText writes the keys the way the platform shows them in menus.
QString withKeys(const QString& title, const QKeySequence& keys) {
    // A tab before the keys shows them in the menu without binding them.
    return title + QLatin1Char('\t') + keys.toString(QKeySequence::NativeText);
}

} // namespace

// Parented to the menu bar, so this object and its connections go away together with the bar.
MailCommands::MailCommands(AppModel& model, MessageOperations& operations, Hooks hooks,
                           QMenuBar& bar)
    : QObject(&bar), model_(model), operations_(operations), hooks_(std::move(hooks)) {
    fileMenu = bar.addMenu(tr("&File"));
    editMenu = bar.addMenu(tr("&Edit"));
    viewMenu = bar.addMenu(tr("&View"));
    mailboxMenu = bar.addMenu(tr("&Mailbox"));
    messageMenu = bar.addMenu(tr("Messa&ge"));
    buildFile();
    buildEdit();
    buildView();
    buildMailbox();
    // The Message menu is filled last, after the four built above, and its own object supplies the
    // Delete action adjusted below.
    messageMenu_ = new MessageMenu(model_, operations_, this);
    messageMenu_->fill(*messageMenu);
    // The Delete key trashes only where messages are shown: the list (which
    // takes the key itself) and the reader. In the sidebar, the toolbar or
    // the pager it does nothing; the menu item itself acts from anywhere.
    QAction* trash = messageMenu_->actions().deleteAction;
    trash->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    if (hooks_.messageArea) {
        hooks_.messageArea->addAction(trash);
    }

    // Each of these model changes can alter which items apply, so each one reruns the whole
    // update.
    for (auto signal : {&AppModel::accountsChanged, &AppModel::sidebarSelectionChanged,
                        &AppModel::pageIndexChanged, &AppModel::hasNextPageChanged}) {
        connect(&model_, signal, this, &MailCommands::update);
    }
    // Only the showPreview key matters here; it drives the check mark on Show Preview Text.
    connect(&model_.preferences(), &Preferences::changed, this, [this](const QString& key) {
        if (key == QLatin1String("showPreview")) {
            update();
        }
    });
    // The first update sets every item's state before any signal arrives.
    update();
}

MailCommands::~MailCommands() = default;

// The wrapper captures only the model's address and the body, not this object, so the spawned task
// does not refer back to the menus.
void MailCommands::startTask(std::function<QCoro::Task<>(AppModel&)> body) {
    AppModel* model = &model_;
    model_.spawnTask([model, body = std::move(body)] { return body(*model); });
}

void MailCommands::buildFile() {
    newMessage = fileMenu->addAction(tr("New Message"));
    newMessage->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(newMessage, &QAction::triggered, this,
            [this] { operations_.newMessage(std::string()); });
    fileMenu->addSeparator();
    settings = fileMenu->addAction(tr("Settings\u2026"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    settings->setMenuRole(QAction::PreferencesRole);
    connect(settings, &QAction::triggered, this, [this] {
        if (hooks_.openWindow) {
            hooks_.openWindow(WindowManager::settingsID);
        }
    });
    fileMenu->addSeparator();
    close = fileMenu->addAction(tr("Close"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    // Acts on whichever top-level window is active; nothing happens when none is.
    connect(close, &QAction::triggered, this, [] {
        if (QWidget* window = QApplication::activeWindow()) {
            window->close();
        }
    });
    quit = fileMenu->addAction(tr("Quit"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);
    // A quit hook, when given, takes over completely; otherwise every window is asked to close
    // first.
    connect(quit, &QAction::triggered, this, [this] {
        if (hooks_.commands.quit) {
            hooks_.commands.quit();
        } else {
            quitApplication();
        }
    });
}

// Goes through visible top-level widgets, skipping popup menus, which are top-level widgets too.
// It stops at the first window that refuses, leaving the windows already closed closed; the result
// is true when all closed or none was visible.
bool MailCommands::closeAllWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || qobject_cast<QMenu*>(window)) {
            continue;
        }
        // A compose window with changes refuses and asks; then nothing quits.
        if (!window->close()) {
            return false;
        }
    }
    return true;
}

void MailCommands::quitApplication() {
    if (closeAllWindows()) {
        QCoreApplication::quit();
    }
}

void MailCommands::buildEdit() {
    // UnknownKey means no shortcut at all; a standard key sets the platform's whole list of
    // sequences for it.
    const auto add = [this](const QString& title, QKeySequence::StandardKey keys) {
        QAction* action = editMenu->addAction(title);
        if (keys != QKeySequence::UnknownKey) {
            action->setShortcuts(keys);
        }
        return action;
    };
    undo = add(tr("Undo"), QKeySequence::Undo);
    redo = add(tr("Redo"), QKeySequence::Redo);
    editMenu->addSeparator();
    cut = add(tr("Cut"), QKeySequence::Cut);
    copy = add(tr("Copy"), QKeySequence::Copy);
    paste = add(tr("Paste"), QKeySequence::Paste);
    // No key: the Delete key belongs to the text field or the table that has
    // the focus, and to the Message menu's Delete elsewhere.
    deleteItem = add(tr("Delete"), QKeySequence::UnknownKey);
    selectAll = add(tr("Select All"), QKeySequence::SelectAll);

    // Besides text, the message list can select all its rows and trash the
    // selected messages; it has nothing to undo, cut, copy or paste.
    EditCommands::Other list;
    // Only a MessageTable with a model qualifies. Select All needs at least one row; Delete needs
    // a non-empty model selection; every other command is refused.
    list.can = [this](QWidget* widget, EditCommand command) {
        auto* table = qobject_cast<MessageTable*>(widget);
        if (!table || !table->model()) {
            return false;
        }
        if (command == EditCommand::selectAll) {
            return table->model()->rowCount() > 0;
        }
        return command == EditCommand::remove && !model_.selection().empty();
    };
    // Delete trashes the messages selected in the operations object rather than removing the
    // table's rows directly.
    list.perform = [this](QWidget* widget, EditCommand command) {
        auto* table = qobject_cast<MessageTable*>(widget);
        if (command == EditCommand::selectAll) {
            table->selectAll();
        } else if (command == EditCommand::remove) {
            operations_.trash(operations_.selectedMessages());
        }
    };
    // Without a parent window the actions stay in the menu with no EditCommands attached, and
    // editCommands_ stays unset.
    QWidget* window = editMenu->parentWidget() ? editMenu->parentWidget()->window() : nullptr;
    if (!window) {
        return;
    }
    editCommands_ = new EditCommands(*window,
                                     {{EditCommand::undo, undo},
                                      {EditCommand::redo, redo},
                                      {EditCommand::cut, cut},
                                      {EditCommand::copy, copy},
                                      {EditCommand::paste, paste},
                                      {EditCommand::remove, deleteItem},
                                      {EditCommand::selectAll, selectAll}},
                                     std::move(list), this);
    // Selection and message changes refresh the enabled states, and opening the menu refreshes
    // them again just before it shows.
    for (auto signal : {&AppModel::selectionChanged, &AppModel::messagesChanged}) {
        connect(&model_, signal, editCommands_, &EditCommands::update);
    }
    connect(editMenu, &QMenu::aboutToShow, editCommands_, &EditCommands::update);
}

void MailCommands::buildView() {
    // SortMenu fills the Sort By submenu from the model.
    sortByMenu = viewMenu->addMenu(tr("Sort By"));
    sortMenu_ = new SortMenu(model_, *sortByMenu);
    showPreview = viewMenu->addAction(tr("Show Preview Text"));
    showPreview->setCheckable(true);
    // Only the preference is written here; the preference's changed signal brings update back,
    // which sets the check mark.
    connect(showPreview, &QAction::triggered, this,
            [this](bool on) { model_.preferences().setValue("showPreview", on); });
    viewMenu->addSeparator();
    // The keys are the application's text-size key filter's; the items only
    // name them, so one press never steps twice.
    biggerText = viewMenu->addAction(
        withKeys(tr("Make Text Bigger"), QKeySequence(Qt::CTRL | Qt::Key_Plus)));
    connect(biggerText, &QAction::triggered, this,
            [this] { model_.preferences().stepTextSize(1); });
    smallerText = viewMenu->addAction(
        withKeys(tr("Make Text Smaller"), QKeySequence(Qt::CTRL | Qt::Key_Minus)));
    connect(smallerText, &QAction::triggered, this,
            [this] { model_.preferences().stepTextSize(-1); });
    actualSize =
        viewMenu->addAction(withKeys(tr("Actual Size"), QKeySequence(Qt::CTRL | Qt::Key_0)));
    // Actual Size writes the default text size directly instead of stepping towards it.
    connect(actualSize, &QAction::triggered, this,
            [this] { model_.preferences().setValue("textSize", Preferences::defaultTextSize); });
    viewMenu->addSeparator();
    // The title is corrected by updateViewToggles, which runs after each toggle and whenever the
    // View menu opens.
    sidebarToggle = viewMenu->addAction(tr("Hide Sidebar"));
    sidebarToggle->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
    connect(sidebarToggle, &QAction::triggered, this, [this] {
        if (hooks_.sidebar) {
            hooks_.sidebar->setVisible(!hooks_.sidebar->isVisible());
        }
        updateViewToggles();
    });
    toolbarToggle = viewMenu->addAction(tr("Hide Toolbar"));
    connect(toolbarToggle, &QAction::triggered, this, [this] {
        if (hooks_.toolbar) {
            hooks_.toolbar->setVisible(!hooks_.toolbar->isVisible());
        }
        updateViewToggles();
    });
    connect(viewMenu, &QMenu::aboutToShow, this, &MailCommands::updateViewToggles);
}

// The toggles are disabled when no sidebar or toolbar is hooked, and their titles say what a click
// would do.
void MailCommands::updateViewToggles() {
    // isHidden: the window itself may not be on screen yet.
    const bool sidebarShown = hooks_.sidebar && !hooks_.sidebar->isHidden();
    const bool toolbarShown = hooks_.toolbar && !hooks_.toolbar->isHidden();
    sidebarToggle->setText(sidebarShown ? tr("Hide Sidebar") : tr("Show Sidebar"));
    sidebarToggle->setEnabled(hooks_.sidebar != nullptr);
    toolbarToggle->setText(toolbarShown ? tr("Hide Toolbar") : tr("Show Toolbar"));
    toolbarToggle->setEnabled(hooks_.toolbar != nullptr);
}

void MailCommands::buildMailbox() {
    getAllNewMail = mailboxMenu->addAction(tr("Get All New Mail"));
    getAllNewMail->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    connect(getAllNewMail, &QAction::triggered, this,
            [this] { startTask([](AppModel& m) { return m.getNewMail(); }); });
    newest = mailboxMenu->addAction(tr("Newest Messages"));
    newest->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Home));
    connect(newest, &QAction::triggered, this,
            [this] { startTask([](AppModel& m) { return m.reload(); }); });
    newer = mailboxMenu->addAction(tr("Newer Messages"));
    newer->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketLeft));
    connect(newer, &QAction::triggered, this,
            [this] { startTask([](AppModel& m) { return m.previousPage(); }); });
    older = mailboxMenu->addAction(tr("Older Messages"));
    older->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_BracketRight));
    connect(older, &QAction::triggered, this,
            [this] { startTask([](AppModel& m) { return m.nextPage(); }); });
    oldest = mailboxMenu->addAction(tr("Oldest Messages"));
    oldest->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_End));
    connect(oldest, &QAction::triggered, this,
            [this] { startTask([](AppModel& m) { return m.lastPage(); }); });
    mailboxMenu->addSeparator();

    goToMenu = mailboxMenu->addMenu(tr("Go To"));
    // Shortcuts count up from Ctrl+1: the third case, i = 2, gets Ctrl+3. The titles start empty,
    // and update fills them for the current provider.
    for (std::size_t i = 0; i < mailbox::allCases.size(); ++i) {
        const Mailbox mailbox = mailbox::allCases[i];
        goTo[i] = goToMenu->addAction(QString());
        goTo[i]->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_1 + static_cast<int>(i))));
        connect(goTo[i], &QAction::triggered, this,
                [this, mailbox] { operations_.selectMailbox(MailboxRef::system(mailbox)); });
    }
    mailboxMenu->addSeparator();

    // These three titles also start empty and are set by update.
    newLabel = mailboxMenu->addAction(QString());
    connect(newLabel, &QAction::triggered, this,
            [this] { operations_.beginCreateLabel(std::nullopt, std::nullopt, {}); });
    renameLabel = mailboxMenu->addAction(QString());
    connect(renameLabel, &QAction::triggered, this, [this] {
        const auto& selection = model_.sidebarSelection();
        const auto account = model_.currentAccount();
        // Acts only when the sidebar selection is a label and there is a current account;
        // otherwise the click does nothing.
        if (selection && account && selection->ref.labelValue()) {
            operations_.beginRenameLabel(*selection->ref.labelValue(), account->id);
        }
    });
    deleteLabel = mailboxMenu->addAction(QString());
    connect(deleteLabel, &QAction::triggered, this, [this] {
        const auto& selection = model_.sidebarSelection();
        const auto account = model_.currentAccount();
        if (selection && account && selection->ref.labelValue()) {
            // The deletion is recorded in the model under a fresh random id rather than carried
            // out here.
            model_.setLabelDeletion(
                LabelDeletion{UUID::random(), account->id, *selection->ref.labelValue()});
        }
    });
    mailboxMenu->addSeparator();

    addAccountMenu = mailboxMenu->addMenu(tr("Add Account"));
    // AddAccountItems fills the Add Account submenu, sharing the commands and window hooks.
    addAccountItems_ =
        new AddAccountItems(model_, hooks_.commands, hooks_.openWindow, *addAccountMenu);
    accounts = mailboxMenu->addAction(tr("Accounts\u2026"));
    connect(accounts, &QAction::triggered, this, [this] {
        if (hooks_.openWindow) {
            hooks_.openWindow(WindowManager::settingsID);
        }
    });
}

void MailCommands::update() {
    const bool anyAccount = !model_.accounts().empty();
    const auto account = model_.currentAccount();
    newMessage->setEnabled(anyAccount);
    getAllNewMail->setEnabled(anyAccount);
    // Page 0 disables Newest and Newer; without a next page, Older and Oldest are disabled. On
    // page 0 with more pages, only Older and Oldest are on.
    const bool first = model_.pageIndex() < 1;
    const bool last = !model_.hasNextPage();
    newest->setEnabled(!first);
    newer->setEnabled(!first);
    older->setEnabled(!last);
    oldest->setEnabled(!last);
    goToMenu->menuAction()->setEnabled(anyAccount);
    // Without a current account, the mailbox titles use the fallback provider kind given here.
    const ProviderKind kind = account ? account->provider : ProviderKind::google;
    for (std::size_t i = 0; i < mailbox::allCases.size(); ++i) {
        // The title is looked up for translation at run time, from the text mailbox::title gives.
        goTo[i]->setText(tr(mailbox::title(mailbox::allCases[i], kind).c_str()));
        goTo[i]->setEnabled(anyAccount);
    }

    // The noun for labels comes from the operations object, per account, and is used in every
    // label title below.
    const QString noun = QString::fromStdString(
        operations_.labelNoun(account ? std::optional<UUID>(account->id) : std::nullopt));
    const auto& selection = model_.sidebarSelection();
    const MailLabel* label = selection ? selection->ref.labelValue() : nullptr;
    newLabel->setText(tr("New %1\u2026").arg(noun));
    // Creating a label needs a current account; renaming and deleting need a selected label.
    newLabel->setEnabled(account.has_value());
    if (label) {
        // The name is data: "&" in it is shown, not taken as a mnemonic.
        const QString name = escapeMnemonics(QString::fromStdString(label->name()));
        renameLabel->setText(tr("Rename \u201C%1\u201D\u2026").arg(name));
        deleteLabel->setText(tr("Delete \u201C%1\u201D\u2026").arg(name));
    } else {
        renameLabel->setText(tr("Rename %1\u2026").arg(noun));
        deleteLabel->setText(tr("Delete %1\u2026").arg(noun));
    }
    renameLabel->setEnabled(label != nullptr);
    deleteLabel->setEnabled(label != nullptr);
    // The check mark always mirrors the stored showPreview preference.
    showPreview->setChecked(model_.preferences().boolean("showPreview"));
}

} // namespace qp
