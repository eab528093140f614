// The message table on the real model: rows, keys, selection, search, the
// empty state, header sorting and the column layout.
#include "TableFixture.hpp"
#include "app/menubar/SortMenu.hpp"
#include "app/table/EmptyStateView.hpp"
#include "app/table/MessageMenu.hpp"
#include "app/table/PagerControl.hpp"
#include "support/EventLoopWait.hpp"

#include <QAbstractItemModelTester>
#include <QActionGroup>
#include <QDockWidget>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <cmath>

namespace qp::test {
namespace {

using Ids = std::vector<std::string>;

// A separate suite name over the fixture, so these tests group together.
class TableTest : public TableFixture {};

TEST_F(TableTest, RowsFollowTheModelAndItsSortOrder) {
    startWith();
    // In Warning mode, the tester reports any inconsistent rows, indexes or change signals from
    // the table model as warnings while the model changes below.
    QAbstractItemModelTester tester(&rows(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    auto messages = someMessages(3);
    messages[1].isRead = false;
    messages[2].from = EmailAddress("Someone", "ME@example.test");
    // someMessages gives m1 the newest date. m2 is the only unread message, and m3's sender
    // matches the account's address apart from case.
    model->setMessages(messages);
    EXPECT_EQ(shownIDs(), (Ids{"m1", "m2", "m3"})); // date, descending
    model->setSortOrder({{SortField::date, true}});
    EXPECT_EQ(shownIDs(), (Ids{"m3", "m2", "m1"}));
    model->setSortOrder({{SortField::unread, true}, {SortField::date, false}});
    // Unread ascending puts the one unread message, m2, first. Date descending then orders m1
    // before m3.
    EXPECT_EQ(shownIDs(), (Ids{"m2", "m1", "m3"}));

    const int me = rows().rowOf("m3");
    // The sender matches the account's address case-insensitively, so the From cell shows "me"
    // instead of the name.
    EXPECT_EQ(rows().index(me, int(MessageColumn::from)).data().toString(), "me");
    const int unread = rows().rowOf("m2");
    // Only the unread row's subject is drawn DemiBold.
    EXPECT_EQ(rows()
                  .index(unread, int(MessageColumn::subject))
                  .data(Qt::FontRole)
                  .value<QFont>()
                  .weight(),
              QFont::DemiBold);
    EXPECT_EQ(
        rows().index(me, int(MessageColumn::subject)).data(Qt::FontRole).value<QFont>().weight(),
        QFont::Normal);
    // Sent shows recipients instead.
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::system(Mailbox::sent)});
    // In Sent the From column shows recipients. m3 has none, so it shows the placeholder.
    EXPECT_EQ(rows().index(me, int(MessageColumn::from)).data().toString(), "(no recipient)");
    // Preview text only while "showPreview" is on.
    EXPECT_EQ(rows().index(me, int(MessageColumn::subject)).data(MessageTableModel::SnippetRole),
              QString());
}

// The same index is read again after the preference changes, so the snippet role follows
// "showPreview" without a model reset.
TEST_F(TableTest, SnippetFollowsThePreference) {
    startWith();
    auto messages = someMessages(1);
    messages[0].snippet = "preview";
    model->setMessages(messages);
    const QModelIndex subject = rows().index(0, int(MessageColumn::subject));
    EXPECT_EQ(subject.data(MessageTableModel::SnippetRole).toString(), "preview");
    preferences->setValue("showPreview", false);
    EXPECT_EQ(subject.data(MessageTableModel::SnippetRole).toString(), "");
}

// j on an empty list is taken by the table without selecting anything. Once rows exist, k with
// nothing selected picks the first row, three j presses stop on the last row, and an unknown
// selected id steps from the top.
TEST_F(TableTest, JAndKMoveTheSelection) {
    startWith();
    // Empty list: consumed, nothing selected.
    QTest::keyClick(&table(), 'j');
    EXPECT_TRUE(selected().empty());
    model->setMessages(someMessages(3));
    QTest::keyClick(&table(), 'k');
    EXPECT_EQ(selected(), (std::set<std::string>{"m1"}));
    QTest::keyClick(&table(), 'j');
    QTest::keyClick(&table(), 'j');
    QTest::keyClick(&table(), 'j');
    EXPECT_EQ(selected(), (std::set<std::string>{"m3"}));
    // The view's selection model mirrors the model's selected ids with exactly one row.
    EXPECT_EQ(table().selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table().selectionModel()->selectedRows().front().row(), rows().rowOf("m3"));
    model->setSelection({"gone"});
    QTest::keyClick(&table(), 'k');
    EXPECT_EQ(selected(), (std::set<std::string>{"m1"}));
    EXPECT_TRUE(operations->calls.empty()); // j and k open nothing
}

// Each list key acts on all selected ids, in row order. The calls are cleared before each key, so
// one key must record exactly one operation.
TEST_F(TableTest, SingleKeysActOnTheSelectedMessages) {
    startWith();
    model->setMessages(someMessages(3));
    model->setSelection({"m2", "m3"});
    struct Case {
        char key;
        const char* op;
    };
    for (const Case& c : {Case{'e', "archive"}, Case{'#', "trash"}, Case{'s', "toggleStar"},
                          Case{'U', "toggleRead"}, Case{'o', "openSelected"}}) {
        operations->calls.clear();
        QTest::keyClick(&table(), c.key);
        ASSERT_EQ(operations->ops(), (Ids{c.op})) << c.key;
        EXPECT_EQ(operations->last()->ids, (Ids{"m2", "m3"})) << c.key;
    }
    operations->calls.clear();
    // Lowercase u records nothing, so the only call that follows is c's newMessage, which carries
    // no detail.
    QTest::keyClick(&table(), 'u'); // small u is no key
    QTest::keyClick(&table(), 'c');
    EXPECT_EQ(operations->ops(), (Ids{"newMessage"}));
    EXPECT_EQ(operations->last()->detail, "");
    // With Ctrl the letters are not list keys.
    operations->calls.clear();
    // With Control held, e is not a list key and no operation is recorded.
    QTest::keyClick(&table(), 'e', Qt::ControlModifier);
    EXPECT_TRUE(operations->calls.empty());
}

// With "gmailShortcuts" off, letters reach the view's keyboard search. That search looks in the
// current index's column, which is why From is made current first, so j jumps to Jane's row and e
// records nothing.
TEST_F(TableTest, ShortcutsOffLeaveTheKeyToTypeAhead) {
    startWith();
    auto messages = someMessages(3);
    messages[2].from = EmailAddress("Jane", "jane@example.test");
    model->setMessages(messages);
    preferences->setValue("gmailShortcuts", false);
    table().setCurrentIndex(rows().index(0, int(MessageColumn::from)));
    QTest::keyClick(&table(), 'j');
    EXPECT_EQ(table().currentIndex().row(), rows().rowOf("m3")); // type-ahead found Jane
    QTest::keyClick(&table(), 'e');
    EXPECT_TRUE(operations->calls.empty());
}

// Delete goes to whichever part has focus. The table trashes the selection exactly once, so the
// menu's Delete shortcut must not also fire. The search field edits text. The reader trashes the
// message on the path. Anywhere else nothing happens.
TEST_F(TableTest, DeleteKeyByFocus) {
    startWith();
    model->setMessages(someMessages(2));
    model->setSelection({"m1"});
    // In the table: the table trashes, once (the menu's Delete stays quiet).
    table().setFocus();
    QTest::keyClick(&table(), Qt::Key_Delete);
    EXPECT_EQ(operations->ops(), (Ids{"trash"}));
    // In the search field: text editing only.
    operations->calls.clear();
    view->searchField()->setFocus();
    view->searchField()->setText("abc");
    view->searchField()->setCursorPosition(0);
    // With the cursor at 0, Delete removes the character after it, turning "abc" into "bc".
    QTest::keyClick(view->searchField(), Qt::Key_Delete);
    EXPECT_EQ(view->searchField()->text(), "bc");
    EXPECT_TRUE(operations->calls.empty());
    // In the reader: the Message menu's Delete over the reader's message.
    auto* reader = new QLabel("reader", area);
    reader->setFocusPolicy(Qt::StrongFocus);
    area->layout()->addWidget(reader);
    reader->show();
    model->setPath({"m2"});
    reader->setFocus();
    // The path holds m2 while the selection is still m1, so the trashed id shows the reader's
    // message was used.
    QTest::keyClick(reader, Qt::Key_Delete);
    ASSERT_EQ(operations->ops(), (Ids{"trash"}));
    EXPECT_EQ(operations->last()->ids, (Ids{"m2"}));
    // Outside the list and the reader (a toolbar button, the pager, the
    // sidebar): nothing, while the menu item still trashes.
    auto* button = new QToolButton(window.get());
    button->setFocusPolicy(Qt::StrongFocus);
    toolbar->addWidget(button);
    auto* dock = new QDockWidget(window.get());
    auto* sidebar = new QTreeView(dock);
    dock->setWidget(sidebar);
    window->addDockWidget(Qt::LeftDockWidgetArea, dock);
    model->setPath({}); // the list again, with its pager
    // Lets pending events run after the path is cleared, so the list and its pager are laid out
    // before the pager button is looked up.
    QApplication::processEvents();
    auto* pagerButton = view->pager()->findChild<QToolButton*>();
    ASSERT_NE(pagerButton, nullptr);
    pagerButton->setFocusPolicy(Qt::StrongFocus);
    for (QWidget* elsewhere : {static_cast<QWidget*>(button), static_cast<QWidget*>(pagerButton),
                               static_cast<QWidget*>(sidebar)}) {
        operations->calls.clear();
        elsewhere->setFocus();
        // If focus did not actually move, an empty call list would prove nothing, so the test
        // stops here instead.
        ASSERT_EQ(QApplication::focusWidget(), elsewhere);
        QTest::keyClick(elsewhere, Qt::Key_Delete);
        EXPECT_TRUE(operations->calls.empty()) << elsewhere->metaObject()->className();
    }
    // The menu item still trashes the selection (m1) while focus is outside the list.
    menus->messageActions()->actions().deleteAction->trigger();
    ASSERT_EQ(operations->ops(), (Ids{"trash"}));
    EXPECT_EQ(operations->last()->ids, (Ids{"m1"}));
}

TEST_F(TableTest, LettersInTheSearchFieldAreText) {
    startWith();
    model->setMessages(someMessages(2));
    model->setSelection({"m1"});
    view->searchField()->setFocus();
    // Every character here is also a list key, yet in the search field all of them become text.
    // The model's search text follows, and the selection stays on m1.
    QTest::keyClicks(view->searchField(), "e#sUcjk");
    EXPECT_EQ(view->searchField()->text(), "e#sUcjk");
    EXPECT_EQ(model->searchText(), "e#sUcjk");
    EXPECT_TRUE(operations->calls.empty());
    EXPECT_EQ(selected(), (std::set<std::string>{"m1"}));
}

// The view restores its selection by id after each model reset, whether the reset comes from a
// sort change or from a new message list that no longer holds m1.
TEST_F(TableTest, SelectionIsKeptByIdAcrossResets) {
    startWith();
    model->setMessages(someMessages(3));
    table().selectRow(rows().rowOf("m2"));
    EXPECT_EQ(selected(), (std::set<std::string>{"m2"}));
    model->setSortOrder({{SortField::date, true}}); // a reset in another order
    ASSERT_EQ(table().selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table().selectionModel()->selectedRows().front().row(), rows().rowOf("m2"));
    auto fewer = someMessages(3);
    fewer.erase(fewer.begin());
    model->setMessages(fewer);
    EXPECT_EQ(table().selectionModel()->selectedRows().front().row(), rows().rowOf("m2"));
    model->setSelection({"m3"});
    // A selection set on the model is pushed into the view.
    EXPECT_EQ(table().selectionModel()->selectedRows().front().row(), rows().rowOf("m3"));
}

TEST_F(TableTest, ReturnAndDoubleClickOpen) {
    startWith();
    model->setMessages(someMessages(2));
    // Return with nothing selected records no open.
    QTest::keyClick(&table(), Qt::Key_Return); // nothing selected
    EXPECT_TRUE(operations->calls.empty());
    model->setSelection({"m2"});
    QTest::keyClick(&table(), Qt::Key_Return);
    EXPECT_EQ(operations->ops(), (Ids{"openSelected"}));
    operations->calls.clear();
    const QRect cell =
        table().visualRect(rows().index(rows().rowOf("m1"), int(MessageColumn::subject)));
    // The double-click selects m1 before opening it, so the open acts on m1 rather than on the
    // earlier selection m2.
    QTest::mouseDClick(table().viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(operations->ops(), (Ids{"openSelected"}));
    EXPECT_EQ(operations->last()->ids, (Ids{"m1"}));
}

// Typing only changes the text. Return loads once and resets the page index from 2 to 0. Clearing
// the field loads again, this time with no query.
TEST_F(TableTest, SearchLoadsOnReturnAndWhenCleared) {
    startWith();
    auto& provider = scripted(account);
    provider.setMessages(inboxRef(), someMessages(3));
    ASSERT_TRUE(idle());
    const auto before = provider.callCount(Op::listMessages);
    QLineEdit& search = *view->searchField();
    search.setFocus();
    QTest::keyClicks(&search, "abc");
    QCoreApplication::processEvents();
    EXPECT_EQ(provider.callCount(Op::listMessages), before); // typing loads nothing
    model->setPageIndex(2);
    QTest::keyClick(&search, Qt::Key_Return);
    ASSERT_TRUE(idle());
    EXPECT_EQ(provider.callCount(Op::listMessages), before + 1);
    EXPECT_EQ(model->pageIndex(), 0);
    EXPECT_EQ(provider.lastCall(Op::listMessages)->flag, true);
    EXPECT_EQ(provider.lastCall(Op::listMessages)->query, std::optional<std::string>("abc"));
    search.clear();
    // Clearing alone triggers the load, with no Return press.
    ASSERT_TRUE(idle());
    EXPECT_EQ(provider.callCount(Op::listMessages), before + 2);
    EXPECT_EQ(provider.lastCall(Op::listMessages)->query, std::nullopt);
    // The model's query shows in the field.
    model->setSearchText("from:a@example.test");
    // Search text set on the model is written back into the field.
    EXPECT_EQ(search.text(), "from:a@example.test");
}

TEST_F(TableTest, EmptyStates) {
    startWith();
    EmptyStateView& empty = *view->emptyState();
    EXPECT_EQ(empty.state(), EmptyState::noMessages);
    EXPECT_EQ(empty.titleLabel()->text(), "No Messages");
    model->setSearchText("<b>q</b>");
    // The query appears between curly quotes exactly as typed. The label is PlainText, so the
    // markup is not rendered.
    EXPECT_EQ(empty.titleLabel()->text(), "No Results for \u201C<b>q</b>\u201D");
    EXPECT_EQ(empty.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(empty.descriptionLabel()->text(), "Check the spelling or try a new search.");
    model->insertNeedsReauth(account.id);
    EXPECT_EQ(empty.titleLabel()->text(), "Sign-In Required");
    EXPECT_EQ(empty.descriptionLabel()->text(), "me@example.test needs to sign in again.");
    // The sign-in button is disabled while a sign-in is running and enabled again afterwards. A
    // click records signInAgain.
    EXPECT_TRUE(empty.signInButton()->isEnabled());
    model->setSigningIn(true);
    EXPECT_FALSE(empty.signInButton()->isEnabled());
    model->setSigningIn(false);
    QTest::mouseClick(empty.signInButton(), Qt::LeftButton);
    EXPECT_EQ(operations->ops(), (Ids{"signInAgain"}));
    model->setIsLoading(true);
    EXPECT_EQ(empty.state(), EmptyState::loading);
    // Loading shows the busy indicator in place of the title.
    EXPECT_TRUE(empty.busyIndicator()->isVisibleTo(&empty));
    EXPECT_FALSE(empty.titleLabel()->isVisibleTo(&empty));
    model->setMessages(someMessages(1));
    // Any row hides the empty-state view.
    EXPECT_FALSE(empty.isVisibleTo(view));
}

// A server that keeps silent with nothing stored to stand in: the list is
// no longer loading (so nothing else stays greyed), but the empty list still
// says it is on its way rather than that the mailbox is empty, and says in
// words that the server has not answered (only after the patience: a page
// that comes quickly shows the busy bar alone).
TEST_F(TableTest, AnEmptyListWaitingForItsServerIsNotAnEmptyMailbox) {
    // holdNext is set before start, so the first listMessages call waits on the gate until it is
    // opened.
    account = addAccount(ProviderKind::imap, "me@example.test");
    auto gate = scripted(account).holdNext(Op::listMessages);
    start();
    model->setSidebarSelection(SidebarItem{account.id, inboxRef()});
    buildWindow();
    EmptyStateView& empty = *view->emptyState();
    model->spawnTask([this]() -> QCoro::Task<> { co_await model->refreshAll(); });
    ASSERT_TRUE(waitUntil([&] { return model->isLoading(); }));
    EXPECT_EQ(empty.state(), EmptyState::loading);
    EXPECT_FALSE(empty.titleLabel()->isVisibleTo(&empty)) << "before the patience";
    // The model reports waiting only after serverPatience, so the timeout allows that much plus
    // ten seconds.
    ASSERT_TRUE(waitUntil([&] { return model->isWaitingForServer(account.id); },
                          AppModel::serverPatience + std::chrono::seconds(10)));
    // Loading has ended, yet the empty view stays in its loading state and now also shows the
    // waiting title and description.
    EXPECT_FALSE(model->isLoading());
    EXPECT_EQ(empty.state(), EmptyState::loading);
    EXPECT_TRUE(empty.busyIndicator()->isVisibleTo(&empty));
    EXPECT_TRUE(empty.titleLabel()->isVisibleTo(&empty));
    EXPECT_EQ(empty.titleLabel()->text(), "Waiting for the server\u2026");
    EXPECT_TRUE(empty.descriptionLabel()->isVisibleTo(&empty));
    EXPECT_EQ(empty.descriptionLabel()->text(),
              "The server has not answered yet. The messages show as soon as they arrive.");
    // A screenshot is saved only when QP_SCREENSHOTS names a directory.
    if (const QString shots = qEnvironmentVariable("QP_SCREENSHOTS"); !shots.isEmpty()) {
        view->resize(700, 420);
        view->grab().save(shots + "/hung-empty-list.png");
    }
    // Opening the gate lets the listing finish, so the waiting flag clears and the empty mailbox
    // reads as noMessages.
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return !model->isWaitingForServer(account.id); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(empty.state(), EmptyState::noMessages);
}

// A locked keyring is said as such, with a button that asks it again; no
// sign-in is offered.
TEST_F(TableTest, AKeyringProblemShowsWhatIsWrong) {
    startWith();
    EmptyStateView& empty = *view->emptyState();
    // The account needs reauth and its keyring is locked. The keyring state comes first, so there
    // is no sign-in button.
    model->insertNeedsReauth(account.id);
    model->handleError(std::make_exception_ptr(KeychainError(KeychainError::locked)), account.id);
    EXPECT_EQ(empty.state(), EmptyState::keyringProblem);
    EXPECT_EQ(empty.titleLabel()->text(), "Keyring Locked");
    EXPECT_EQ(empty.descriptionLabel()->text(),
              "The keyring is locked, so Quillpost can't read the password for me@example.test. "
              "Unlock the keyring to get this account's mail; nothing stored is lost.");
    EXPECT_TRUE(empty.keyringButton()->isVisibleTo(&empty));
    EXPECT_EQ(empty.keyringButton()->text(), "Unlock Keyring\u2026");
    EXPECT_FALSE(empty.signInButton()->isVisibleTo(&empty));
    if (const QString shots = qEnvironmentVariable("QP_SCREENSHOTS"); !shots.isEmpty()) {
        view->resize(700, 420);
        view->grab().save(shots + "/keyring-locked.png");
    }
    // No unlock prompt is allowed before the click. The click turns it on for the cache keys.
    EXPECT_FALSE(model->cacheKeys()->unlockPrompts());
    QTest::mouseClick(empty.keyringButton(), Qt::LeftButton);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model->cacheKeys()->unlockPrompts());

    // A keyring that is not available changes the title to "No Keyring" and the button to "Try
    // Again".
    model->handleError(std::make_exception_ptr(KeychainError(KeychainError::notAvailable)),
                       account.id);
    EXPECT_EQ(empty.titleLabel()->text(), "No Keyring");
    EXPECT_EQ(empty.keyringButton()->text(), "Try Again");
}

// On Google the archive mailbox is titled All Mail. A label shows only the part after its last
// slash. With nothing selected, the window shows the bare application title.
TEST_F(TableTest, TitleAndSubtitle) {
    startWith(ProviderKind::google);
    EXPECT_EQ(view->titleAndSubtitle(), (std::pair<QString, QString>{"Inbox", "me@example.test"}));
    EXPECT_EQ(window->windowTitle(), "Inbox \u2014 me@example.test");
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::system(Mailbox::archive)});
    EXPECT_EQ(window->windowTitle(), "All Mail \u2014 me@example.test");
    model->setSidebarSelection(
        SidebarItem{account.id, MailboxRef::label(MailLabel{"L", "Travel/2026"})});
    EXPECT_EQ(window->windowTitle(), "2026 \u2014 me@example.test");
    model->setSidebarSelection(std::nullopt);
    EXPECT_EQ(window->windowTitle(), "Quillpost");
}

TEST_F(TableTest, SearchAndPagerHideWhileTheReaderShows) {
    startWith();
    model->setMessages(someMessages(1));
    EXPECT_TRUE(view->searchField()->isVisible());
    model->setPath({"m1"});
    // The search field and pager are hidden through later events, so the test waits up to five
    // seconds instead of checking at once.
    EXPECT_TRUE(waitUntil([&] { return !view->searchField()->isVisible(); }, 5000));
    EXPECT_FALSE(view->pager()->isVisible());
    model->setPath({});
    EXPECT_TRUE(waitUntil([&] { return view->pager()->isVisible(); }, 5000));
    // Going back to the list gives focus to the table.
    EXPECT_EQ(QApplication::focusWidget(), &table());
    // A text field keeps the focus it has.
    view->searchField()->setFocus();
    model->setSidebarSelection(SidebarItem{account.id, MailboxRef::system(Mailbox::sent)});
    // After a mailbox change, a focused text field keeps its focus. Focus anywhere else, such as
    // the menu bar, moves to the table.
    EXPECT_EQ(QApplication::focusWidget(), view->searchField());
    window->menuBar()->setFocus();
    model->setSidebarSelection(SidebarItem{account.id, inboxRef()});
    EXPECT_EQ(QApplication::focusWidget(), &table());
}

TEST_F(TableTest, HeaderClicksPutTheColumnFirst) {
    startWith();
    QHeaderView& header = *table().horizontalHeader();
    // Size is made visible so its section has a width to click.
    preferences->setValue("tableColumns", R"({"size": {"visibility": "visible"}})");
    view->setColumnVisible("size", true);
    const auto click = [&](MessageColumn column) {
        const int section = int(column);
        // Clicks the middle of the section. The column's enum value is its logical index, and
        // sectionViewportPosition gives its current x.
        QTest::mouseClick(
            header.viewport(), Qt::LeftButton, {},
            QPoint(header.sectionViewportPosition(section) + header.sectionSize(section) / 2,
                   header.height() / 2));
    };
    QActionGroup& fields = *menus->sortMenu()->fields();
    QActionGroup& directions = *menus->sortMenu()->directions();
    const auto checked = [](QActionGroup& group) {
        return group.checkedAction() ? group.checkedAction()->text() : QString();
    };
    EXPECT_EQ(checked(fields), "Date");
    EXPECT_EQ(checked(directions), "Descending");
    // A header click puts that column's comparator first, ascending, and keeps the rest, so the
    // default date-descending order becomes second.
    click(MessageColumn::from);
    EXPECT_EQ(model->sortOrder(), (SortOrder{{SortField::from, true}, {SortField::date, false}}));
    EXPECT_EQ(checked(fields), "From");
    EXPECT_EQ(checked(directions), "Ascending");
    EXPECT_EQ(header.sortIndicatorSection(), int(MessageColumn::from));
    click(MessageColumn::size);
    EXPECT_EQ(
        model->sortOrder(),
        (SortOrder{{SortField::size, true}, {SortField::from, true}, {SortField::date, false}}));
    // Size is not a Sort By field, so the menu falls back to Date while taking the first
    // comparator's ascending direction.
    EXPECT_EQ(checked(fields), "Date"); // Size is no Sort By field
    EXPECT_EQ(checked(directions), "Ascending");
    // A column that is already in the order moves to the front and is not duplicated.
    click(MessageColumn::from);
    EXPECT_EQ(
        model->sortOrder(),
        (SortOrder{{SortField::from, true}, {SortField::size, true}, {SortField::date, false}}));
    // Clicking the column that is already first flips only its direction, and the header's sort
    // indicator follows.
    click(MessageColumn::from); // the first column flips
    EXPECT_EQ(model->sortOrder().front(), (SortComparator{SortField::from, false}));
    EXPECT_EQ(header.sortIndicatorOrder(), Qt::DescendingOrder);
    // The menu writes one comparator.
    fields.actions()[2]->trigger(); // Subject
    // The menu replaces the whole order with one comparator. It keeps the current direction, which
    // from's flip made descending.
    EXPECT_EQ(model->sortOrder(), (SortOrder{{SortField::subject, false}}));
}

// The default widths are 14 for unread and 190 for from, and size starts hidden. From is clamped
// to 300. The header menu has one checkable item per column, and the layout is stored so that a
// second view rebuilds it.
TEST_F(TableTest, HeaderMenuAndLayoutPersist) {
    startWith();
    QHeaderView& header = *table().horizontalHeader();
    EXPECT_TRUE(header.isSectionHidden(int(MessageColumn::size)));
    EXPECT_EQ(header.sectionSize(int(MessageColumn::unread)), 14);
    EXPECT_EQ(header.sectionSize(int(MessageColumn::from)), 190);
    std::unique_ptr<QMenu> menu(view->makeHeaderMenu());
    ASSERT_EQ(menu->actions().size(), 8);
    EXPECT_FALSE(menu->actions()[7]->isChecked());
    menu->actions()[7]->trigger(); // Size
    EXPECT_FALSE(header.isSectionHidden(int(MessageColumn::size)));
    // 500 is past from's maximum, so the section is clamped to 300.
    header.resizeSection(int(MessageColumn::from), 500); // past its maximum
    EXPECT_EQ(header.sectionSize(int(MessageColumn::from)), 300);
    header.moveSection(header.visualIndex(int(MessageColumn::date)), 0);

    // Hide all but Subject: its item is then on and disabled.
    for (const char* id : {"unread", "star", "attachments", "from", "date", "mailbox", "size"}) {
        view->setColumnVisible(id, false);
    }
    menu.reset(view->makeHeaderMenu());
    // When only Subject is visible, its item stays checked but is disabled, so the last visible
    // column cannot be hidden. Every hidden column's item stays enabled.
    for (QAction* action : menu->actions()) {
        const bool subject = action->text() == "Subject";
        EXPECT_EQ(action->isChecked(), subject) << action->text().toStdString();
        EXPECT_EQ(action->isEnabled(), !subject) << action->text().toStdString();
    }
    view->setColumnVisible("size", true);
    view->setColumnVisible("from", true);

    // A new list reads what this one stored.
    MessageTableView again(*model, *operations);
    QHeaderView& header2 = *again.table()->horizontalHeader();
    EXPECT_FALSE(header2.isSectionHidden(int(MessageColumn::size)));
    EXPECT_TRUE(header2.isSectionHidden(int(MessageColumn::star)));
    EXPECT_EQ(header2.sectionSize(int(MessageColumn::from)), 300);
    EXPECT_EQ(header2.visualIndex(int(MessageColumn::date)), 0);
}

// Resizable widths scale with "textSize" over a base size of 13. At 20 the date column is
// round(96·20/13) = 148 and from is round(190·20/13) = 292.
TEST_F(TableTest, ResizableColumnsWidenWithTheTextSize) {
    startWith();
    QHeaderView& header = *table().horizontalHeader();
    const int date = int(MessageColumn::date);
    // Dates and "Yesterday" show whole in the text's own size, with the
    // cell's padding.
    const auto roomFor = [&] {
        const QFontMetrics metrics(table().font());
        return std::max(metrics.horizontalAdvance(QStringLiteral("Yesterday")),
                        metrics.horizontalAdvance(QStringLiteral("2026-12-31"))) +
               12;
    };
    for (double size : {13.0, 20.0, 26.0}) {
        preferences->setValue("textSize", size);
        EXPECT_GE(header.sectionSize(date), roomFor()) << size;
        EXPECT_EQ(header.sectionSize(date), std::lround(96 * size / 13)) << size;
        EXPECT_EQ(header.sectionSize(int(MessageColumn::from)), std::lround(190 * size / 13));
    }
    // A width the user gives at a larger size is kept as its standard-size
    // width: back at 13 the column is as narrow again, in proportion.
    preferences->setValue("textSize", 26.0);
    // At size 26 a width of 240 is stored as its base-size width, 240·13/26 = 120.
    header.resizeSection(date, 240);
    EXPECT_EQ(header.sectionSize(date), 240);
    EXPECT_EQ(ColumnLayout::load(*preferences).columns.at("date").width, 120);
    preferences->setValue("textSize", 13.0);
    EXPECT_EQ(header.sectionSize(date), 120);
    // Smaller text keeps the standard widths.
    preferences->setValue("textSize", 10.0);
    // At size 10 the width stays 120 instead of shrinking to 92, because text smaller than the
    // base keeps the standard widths.
    EXPECT_EQ(header.sectionSize(date), 120);
}

// Stored bytes that do not decode give the default layout and are left untouched. Only a later
// change writes a layout that decodes.
TEST_F(TableTest, CorruptLayoutStartsWithTheDefaultsAndIsReplacedOnChange) {
    preferences->setValue("tableColumns", QByteArray("{broken"));
    startWith();
    QHeaderView& header = *table().horizontalHeader();
    EXPECT_TRUE(header.isSectionHidden(int(MessageColumn::mailbox)));
    EXPECT_FALSE(header.isSectionHidden(int(MessageColumn::from)));
    EXPECT_EQ(preferences->data("tableColumns"), QByteArray("{broken"));
    view->setColumnVisible("mailbox", true);
    EXPECT_TRUE(ColumnLayout::decode(preferences->data("tableColumns")));
}

TEST_F(TableTest, ContextMenuOverTheClickedRows) {
    startWith();
    model->setMessages(someMessages(3));
    model->setSelection({"m1", "m3"});
    // Right-clicking a selected row acts on the whole selection. An unselected row acts on that
    // row alone.
    EXPECT_EQ(idsOf(table().clickedMessages(rows().rowOf("m3"))), (Ids{"m1", "m3"}));
    EXPECT_EQ(idsOf(table().clickedMessages(rows().rowOf("m2"))), (Ids{"m2"}));
    const QRect cell = table().visualRect(rows().index(rows().rowOf("m2"), 4));
    std::unique_ptr<QMenu> menu(table().contextMenuAt(cell.center()));
    ASSERT_TRUE(menu);
    // No shortcuts in the context menu; its Delete acts on the clicked row.
    for (QAction* action : menu->actions()) {
        // Context-menu items carry no shortcuts, so they cannot compete with the menu bar's.
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    }
    const QList<QAction*> items = menu->actions();
    const auto found =
        std::find_if(items.begin(), items.end(), [](QAction* a) { return a->text() == "Delete"; });
    ASSERT_NE(found, items.end());
    (*found)->trigger();
    // Delete acts on the clicked row m2, not on the selection m1 and m3.
    EXPECT_EQ(operations->last()->ids, (Ids{"m2"}));
    // A point near the viewport's bottom lies below the three rows, so no menu is made there.
    EXPECT_FALSE(table().contextMenuAt(QPoint(5, table().viewport()->height() - 2)));
}

} // namespace
} // namespace qp::test
