// The Message menu, its submenus, the pager and the menu bar's items on the
// real model, through their QActions.
#include "TableFixture.hpp"
#include "app/table/MessageActions.hpp"
#include "app/table/MessageMenu.hpp"
#include "app/table/PagerControl.hpp"

#include <QClipboard>
#include <QCloseEvent>
#include <QMenu>
#include <QToolButton>

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

// Adds two helpers to the table fixture: actions() reaches the message actions behind the menu
// bar's Message menu, and entries() flattens a menu into strings that can be compared in one
// assertion.
class MenusTest : public TableFixture {
protected:
    // Goes through the menu bar's messageActions(), so the tests trigger the same QActions the
    // Message menu shows.
    MessageActions& actions() { return menus->messageActions()->actions(); }

    // Each action becomes its text, or "-" for a separator, with " (off)" added when it is
    // disabled and " (on)" when it is checked. A disabled Inbox item therefore reads "Inbox
    // (off)". The text is taken as stored, so an ampersand shows doubled, as in "Projects/R&&D".
    static std::vector<std::string> entries(QMenu& menu) {
        std::vector<std::string> out;
        for (QAction* action : menu.actions()) {
            std::string text = action->isSeparator() ? "-" : action->text().toStdString();
            if (!action->isEnabled()) {
                text += " (off)";
            }
            if (action->isChecked()) {
                text += " (on)";
            }
            out.push_back(text);
        }
        return out;
    }
};

// Mark as Read is off with nothing selected and on for a three-message selection, and it sends the
// ids in list order. Its title turns to Mark as Unread for the single message m2. Open turns off
// once the reader shows m2, and Reply turns on. In the spam mailbox the spam item becomes Not Spam
// and moves the messages back to the inbox. In drafts, Open reads Edit Draft and the spam item
// reports spam again.
TEST_F(MenusTest, MessageMenuFollowsSelectionReaderAndMailbox) {
    startWith(ProviderKind::google);
    auto messages = someMessages(3);
    // Only m1 is made unread, so the three-message selection is mixed while m2 alone gives the
    // Unread title.
    messages[0].isRead = false;
    model->setMessages(messages);
    EXPECT_FALSE(actions().readAction->isEnabled());
    EXPECT_EQ(actions().readAction->text(), "Mark as Read");
    model->setSelection({"m1", "m2", "m3"});
    EXPECT_TRUE(actions().readAction->isEnabled());
    EXPECT_FALSE(actions().replyAction->isEnabled());
    actions().readAction->trigger();
    EXPECT_EQ(operations->last()->op, "toggleRead");
    EXPECT_EQ(operations->last()->ids, (Ids{"m1", "m2", "m3"}));
    model->setSelection({"m2"});
    EXPECT_EQ(actions().readAction->text(), "Mark as Unread");
    EXPECT_TRUE(actions().openAction->isEnabled());
    // Opening m2 in the reader is what enables Reply, which was off for the three-message
    // selection.
    model->setPath({"m2"});
    EXPECT_FALSE(actions().openAction->isEnabled());
    EXPECT_TRUE(actions().replyAction->isEnabled());
    model->setPath({});
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::system(Mailbox::spam)});
    EXPECT_EQ(actions().spamAction->text(), "Not Spam");
    actions().spamAction->trigger();
    EXPECT_EQ(operations->last()->op, "moveToInbox");
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::system(Mailbox::drafts)});
    EXPECT_EQ(actions().openAction->text(), "Edit Draft");
    EXPECT_EQ(actions().spamAction->text(), "Report Spam");
    actions().spamAction->trigger();
    EXPECT_EQ(operations->last()->op, "markSpam");
    // The menu bar's items carry the window's shortcuts.
    EXPECT_EQ(actions().archiveAction->shortcut(), QKeySequence("Ctrl+Alt+A"));
    EXPECT_EQ(actions().deleteAction->shortcut(), QKeySequence(Qt::Key_Delete));
    EXPECT_EQ(actions().readAction->shortcut(), QKeySequence("Ctrl+Shift+U"));
}

// An IMAP account hides the Label As submenu and calls spam Junk. Move To lists the system folders
// first, with the shown Inbox turned off, then a separator, then the stored folders by path rather
// than by name.
TEST_F(MenusTest, ImapAccountHasNoLabelMenuAndFoldersToMoveTo) {
    startWith(ProviderKind::imap);
    model->storeLabels(account.id, {MailLabel{"Work", "Work"}, MailLabel{"R&D", "Projects/R&D"}});
    model->setMessages(someMessages(1));
    model->setSelection({"m1"});
    EXPECT_FALSE(actions().labelAsMenu()->menuAction()->isVisible());
    EXPECT_EQ(actions().spamAction->text(), "Mark as Junk");
    actions().fillMoveToMenu();
    EXPECT_EQ(entries(*actions().moveToMenu()),
              (Ids{"Inbox (off)", "Archive", "Junk", "Trash", "-", "Work", "Projects/R&&D"}));
    // Index 5 counts Inbox, Archive, Junk, Trash and the separator, so this is Work. The recorded
    // detail is the MailboxRef key of that folder.
    actions().moveToMenu()->actions()[5]->trigger();
    EXPECT_EQ(operations->last()->op, "move");
    EXPECT_EQ(operations->last()->detail, "label:Work");
}

// The label item's check state and the operation it sends both come from the selection and the
// shown mailbox. The three cases are a mixed selection, a selection where every message has the
// label, and the label's own mailbox being shown.
TEST_F(MenusTest, LabelTogglesKeepOrRemoveRows) {
    startWith(ProviderKind::google);
    const MailLabel travel{"L1", "Travel"};
    model->storeLabels(account.id, {travel, MailLabel{"L2", "Travel/2026"}});
    auto messages = someMessages(2);
    messages[0].labelIDs = {"L1"};
    model->setMessages(messages);
    model->setSelection({"m1", "m2"});
    actions().fillLabelAsMenu();
    QMenu& menu = *actions().labelAsMenu();
    EXPECT_EQ(entries(menu), (Ids{"Travel", "Travel/2026", "-", "New Label\u2026"}));
    // Only m1 has L1, so the item is unchecked and applies the label to both messages.
    menu.actions()[0]->trigger(); // mixed: off, so on for both
    EXPECT_EQ(operations->last()->op, "setLabel");
    EXPECT_EQ(operations->last()->detail, "L1 on");

    // The menu is filled again after the model changes, so its check mark follows the new labels.
    messages[1].labelIDs = {"L1"};
    model->setMessages(messages);
    actions().fillLabelAsMenu();
    EXPECT_TRUE(menu.actions()[0]->isChecked());
    menu.actions()[0]->trigger(); // off while another mailbox shows: rows stay
    EXPECT_EQ(operations->last()->op, "setLabel");
    EXPECT_EQ(operations->last()->detail, "L1 off");

    // Showing the Travel label's own mailbox means that removing the label also takes the rows out
    // of the list.
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::label(travel)});
    actions().fillLabelAsMenu();
    menu.actions()[0]->trigger(); // off while the label shows: rows go
    EXPECT_EQ(operations->last()->op, "removeWithLabel");
    EXPECT_EQ(operations->last()->ids, (Ids{"m1", "m2"}));

    // The last item is New Label…, and it carries the current selection as the messages the new
    // label will apply to.
    menu.actions().back()->trigger();
    EXPECT_EQ(operations->last()->op, "beginCreateLabel");
    EXPECT_EQ(operations->last()->ids, (Ids{"m1", "m2"}));
    // Moving to the shown label does nothing.
    actions().fillMoveToMenu();
    // The call count is compared before and after, so any recorded operation fails the test.
    const auto count = operations->calls.size();
    actions().moveToMenu()->actions()[5]->trigger();
    EXPECT_EQ(operations->calls.size(), count);
}

// A sender with a display name is copied as "Name <address>". The second fixture message gives
// only its bare address. Each copy replaces whatever the clipboard held before.
TEST_F(MenusTest, CopySenderAddressReplacesTheClipboard) {
    startWith();
    auto messages = someMessages(2);
    messages[0].from = EmailAddress("Ann Lee", "ann@example.test");
    model->setMessages(messages);
    QGuiApplication::clipboard()->setText("earlier");
    model->setSelection({"m1"});
    actions().copySenderAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Ann Lee <ann@example.test>");
    model->setSelection({"m2"});
    actions().copySenderAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "b@example.test");
}

// Sixty messages are paged 25 at a time: 1–25, 26–50, then 51–60. The newer and newest controls
// stay off on the first page, and the older and oldest ones go off on the last. The pager buttons
// and the menu bar items follow the same state.
TEST_F(MenusTest, PagerAndPagingItems) {
    startWith();
    auto& provider = scripted(account);
    std::vector<MessageSummary> sixty;
    for (int i = 0; i < 60; ++i) {
        sixty.push_back(ScriptedMailProvider::summary(account.id, "m" + std::to_string(i), {}, i));
    }
    provider.setMessages(inboxRef(), sixty);
    // With no total reported, the range reads "of many" until the last page makes the count known
    // as 60.
    provider.reportTotal(false);
    // The load runs as a model task, and idle() waits for it before the pager is read.
    model->spawnTask([this]() -> QCoro::Task<> {
        auto pending = model->loadPage(0, true);
        co_await pending;
    });
    ASSERT_TRUE(idle());
    PagerControl& pager = *view->pager();
    EXPECT_EQ(pager.rangeButton()->text(), "1\u201325 of many");
    EXPECT_FALSE(pager.newerButton()->isEnabled());
    EXPECT_FALSE(pager.newestAction()->isEnabled());
    EXPECT_TRUE(pager.olderButton()->isEnabled());
    EXPECT_FALSE(menus->newer->isEnabled());
    EXPECT_TRUE(menus->older->isEnabled());
    // A click on the pager and the menu bar's Older item both advance the page.
    QTest::mouseClick(pager.olderButton(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_EQ(pager.rangeButton()->text(), "26\u201350 of many");
    EXPECT_TRUE(pager.newerButton()->isEnabled());
    EXPECT_TRUE(menus->newest->isEnabled());
    menus->older->trigger();
    ASSERT_TRUE(idle());
    EXPECT_EQ(pager.rangeButton()->text(), "51\u201360 of 60");
    EXPECT_FALSE(pager.olderButton()->isEnabled());
    EXPECT_FALSE(pager.oldestAction()->isEnabled());
    EXPECT_FALSE(menus->oldest->isEnabled());
    pager.newestAction()->trigger();
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->pageIndex(), 0);
    // While loading everything is off, even on a middle page.
    model->setPageIndex(1);
    model->setHasNextPage(true);
    model->setIsLoading(true);
    EXPECT_FALSE(pager.rangeButton()->isEnabled());
    EXPECT_FALSE(pager.newerButton()->isEnabled());
    EXPECT_FALSE(pager.olderButton()->isEnabled());
    model->setIsLoading(false);
    // With no messages the range shows a single space and is disabled.
    model->setMessages({});
    EXPECT_EQ(pager.rangeButton()->text(), " ");
    EXPECT_FALSE(pager.rangeButton()->isEnabled());
    EXPECT_EQ(pager.newerButton()->toolTip(), "Newer (Ctrl+Alt+[)");
    EXPECT_EQ(pager.olderButton()->toolTip(), "Older (Ctrl+Alt+])");
}

// Only Get All New Mail raises the provider's count of allowed sign-ins. Paging back to the newest
// page leaves it at zero.
TEST_F(MenusTest, OnlyGetAllNewMailLetsARefusedSignInTryAgain) {
    startWith();
    auto& provider = scripted(account);
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->loadPage(0, true); });
    ASSERT_TRUE(idle());
    // Paging and reloading the list are not asking the server to sign in.
    menus->newest->trigger();
    ASSERT_TRUE(idle());
    EXPECT_EQ(provider.signInsAllowed(), 0u);
    menus->getAllNewMail->trigger();
    ASSERT_TRUE(idle());
    EXPECT_EQ(provider.signInsAllowed(), 1u);
}

// Each case stores a size, triggers one item and reads the stored preference back. 13 grows to 14,
// and 16 shrinks to 15. 28 does not grow and 10 does not shrink, being the ends. Actual Size
// returns 22 to 13. 15.5, not being a step, is counted as 13, so growing gives 14.
TEST_F(MenusTest, TextSizeItemsStepThePreferenceOnly) {
    startWith();
    struct Case {
        double stored;
        // A pointer to a MailCommands member, so one loop can drive different menu items.
        QAction* MailCommands::*item;
        double expected;
    };
    for (const Case& c :
         {Case{13, &MailCommands::biggerText, 14}, Case{28, &MailCommands::biggerText, 28},
          Case{10, &MailCommands::smallerText, 10}, Case{16, &MailCommands::smallerText, 15},
          Case{15.5, &MailCommands::biggerText, 14}, // not a step: counts as 13
          Case{22, &MailCommands::actualSize, 13}}) {
        // Each case starts from a freshly stored size, so the cases do not carry over into one
        // another.
        preferences->setValue("textSize", c.stored);
        (menus->*c.item)->trigger();
        EXPECT_EQ(preferences->real("textSize"), c.expected) << c.stored;
    }
    // The items name their keys but bind none (the key filter has them).
    EXPECT_TRUE(menus->biggerText->shortcut().isEmpty());
    EXPECT_TRUE(menus->biggerText->text().endsWith("\tCtrl++"));
}

// A Google account titles the fifth Go To item All Mail on Ctrl+5, and it selects the archive
// system mailbox. Rename Label is off until a label is shown. Then rename and delete quote the
// label's last path component. An IMAP account switches the titles to folder words. With no
// accounts, only Accounts… stays on, and it opens the settings window.
TEST_F(MenusTest, MailboxMenuTitlesAndStates) {
    startWith(ProviderKind::google);
    EXPECT_EQ(menus->goTo[4]->text(), "All Mail");
    EXPECT_EQ(menus->goTo[4]->shortcut(), QKeySequence("Ctrl+5"));
    menus->goTo[4]->trigger();
    EXPECT_EQ(operations->last()->detail, "system:archive");
    EXPECT_EQ(menus->newLabel->text(), "New Label\u2026");
    EXPECT_EQ(menus->renameLabel->text(), "Rename Label\u2026");
    EXPECT_FALSE(menus->renameLabel->isEnabled());
    const MailLabel projects{"P", "Work/R&D"};
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::label(projects)});
    // Only the last component of "Work/R&D" is quoted, with the ampersand doubled so it shows
    // literally.
    EXPECT_EQ(menus->renameLabel->text(), "Rename \u201CR&&D\u201D\u2026");
    EXPECT_EQ(menus->deleteLabel->text(), "Delete \u201CR&&D\u201D\u2026");
    // Delete records a pending deletion on the model for the label and its account, rather than an
    // operation.
    menus->deleteLabel->trigger();
    ASSERT_TRUE(model->labelDeletion());
    EXPECT_EQ(model->labelDeletion()->label, projects);
    EXPECT_EQ(model->labelDeletion()->accountID, account.id);
    menus->renameLabel->trigger();
    EXPECT_EQ(operations->last()->op, "beginRenameLabel");

    Account imap = addAccount(ProviderKind::imap);
    model->setAccounts(accounts);
    model->setSidebarSelection(SidebarItem{imap.id, inboxRef()});
    EXPECT_EQ(menus->goTo[4]->text(), "Archive");
    EXPECT_EQ(menus->goTo[1]->text(), "Flagged");
    EXPECT_EQ(menus->newLabel->text(), "New Folder\u2026");
    EXPECT_EQ(menus->deleteLabel->text(), "Delete Folder\u2026");
    // With the inbox shown there is no folder to delete, so the item stays off.
    EXPECT_FALSE(menus->deleteLabel->isEnabled());

    model->setAccounts({});
    for (QAction* off : {menus->newMessage, menus->getAllNewMail, menus->goToMenu->menuAction(),
                         menus->newLabel, menus->renameLabel, menus->deleteLabel}) {
        EXPECT_FALSE(off->isEnabled()) << off->text().toStdString();
    }
    EXPECT_TRUE(menus->accounts->isEnabled());
    // With no account to match, the label noun falls back to Folder.
    EXPECT_EQ(menus->newLabel->text(), "New Folder\u2026");
    menus->accounts->trigger();
    EXPECT_EQ(opened, (std::vector<QString>{"settings"}));
}

// Show Preview starts checked and writes false to its preference when triggered. The toolbar
// item's title follows the toolbar's visibility. The sidebar item keeps its key while it is
// disabled in a window without a sidebar.
TEST_F(MenusTest, ViewTogglesAndPreview) {
    startWith();
    EXPECT_TRUE(menus->showPreview->isChecked());
    menus->showPreview->trigger();
    EXPECT_FALSE(preferences->boolean("showPreview"));
    // Emitted by hand, as the menu would before opening, so the item's title is set before it is
    // read.
    emit menus->viewMenu->aboutToShow();
    EXPECT_EQ(menus->toolbarToggle->text(), "Hide Toolbar");
    menus->toolbarToggle->trigger();
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_EQ(menus->toolbarToggle->text(), "Show Toolbar");
    EXPECT_FALSE(menus->sidebarToggle->isEnabled()); // no sidebar in this window
    EXPECT_EQ(menus->sidebarToggle->shortcut(), QKeySequence("Ctrl+Alt+S"));
}

// Stands in for a compose window whose draft changed: it refuses to close.
class GuardedWindow : public QWidget {
protected:
    // Ignoring the event keeps the window open and refuses the close.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

// closeAllWindows returns false and leaves the windows up when one refuses. Once the refusing
// window is hidden, it no longer stops the quit, and the main window closes.
TEST_F(MenusTest, QuitStopsAtAWindowThatRefusesToClose) {
    startWith();
    GuardedWindow draft;
    draft.show();
    EXPECT_FALSE(MailCommands::closeAllWindows());
    EXPECT_TRUE(draft.isVisible());
    draft.hide();
    EXPECT_TRUE(MailCommands::closeAllWindows());
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace qp::test

namespace qp::test {
namespace {

// The Edit items act on whichever widget has focus. In the search field, Delete removes the
// selected "a" without writing to the clipboard, and Select All selects the field's text. In the
// table, Select All selects every row and Delete trashes them.
TEST_F(MenusTest, EditItemsActOnTheFocusedWidget) {
    startWith();
    model->setMessages(someMessages(3));
    QLineEdit& search = *view->searchField();
    search.setFocus();
    search.setText("abc");
    search.setSelection(0, 1);
    QGuiApplication::clipboard()->setText("kept");
    menus->deleteItem->trigger(); // edits the field, leaves the clipboard
    EXPECT_EQ(search.text(), "bc");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
    menus->selectAll->trigger();
    EXPECT_EQ(search.selectedText(), "bc");
    EXPECT_TRUE(operations->calls.empty());

    table().setFocus();
    menus->selectAll->trigger();
    EXPECT_EQ(selected(), (std::set<std::string>{"m1", "m2", "m3"}));
    menus->deleteItem->trigger(); // in the table: the selected messages go to the Trash
    ASSERT_EQ(operations->ops(), (Ids{"trash"}));
    EXPECT_EQ(operations->last()->ids, (Ids{"m1", "m2", "m3"}));
    // The Delete key belongs to the Message menu's delete item, and this item binds no key of its
    // own.
    EXPECT_TRUE(menus->deleteItem->shortcut().isEmpty());
}

} // namespace
} // namespace qp::test
