// The message list on the real road: AppModel, the IMAP provider and Dovecot.
// Paging through the pager and the menus' model calls, and the single keys and
// Move To, each checked on the server with doveadm.
#include "app/table/AppModelOperations.hpp"
#include "app/table/MessageActions.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/table/PagerControl.hpp"
#include "app_model_dovecot/DovecotModelFixture.hpp"

#include <QMenu>
#include <QToolButton>

namespace qp::test {
namespace {

// The view is built holding the model and the operations, so TearDown destroys it first, then the
// operations, and only then lets the fixture tear down the rest.
class ListOverDovecotTest : public DovecotModelFixture {
protected:
    void TearDown() override {
        view.reset();
        operations.reset();
        DovecotModelFixture::TearDown();
    }

    // Sizing and showing the view gives the table real geometry before any test asks it for a cell
    // rectangle. Callers wrap this in ASSERT_NO_FATAL_FAILURE because a failed assert inside a
    // helper only returns from the helper.
    void showList() {
        operations = std::make_unique<AppModelOperations>(*model);
        view = std::make_unique<MessageTableView>(*model, *operations);
        view->resize(1000, 700);
        view->show();
        ASSERT_NO_FATAL_FAILURE(selectInbox());
    }

    // Every mailbox but INBOX carries the server's prefix, so "Work", "Archive" and "Trash" are
    // always looked up through this helper.
    std::string box(const std::string& name) const { return server->prefix() + name; }

    // Selects the first listed row and presses `key` in the table.
    void pressOnFirst(char key) {
        // The selection is set through the model by message id rather than by clicking, so the key
        // acts on exactly that message. settled() waits for the server round trip, and the error
        // check prints the model's message if one appeared.
        ASSERT_FALSE(model->messages().empty());
        model->setSelection({model->messages().front().id});
        QTest::keyClick(view->table(), key);
        ASSERT_TRUE(settled());
        ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    }

    // Reads the flags from the server, not from the model, so a change only counts once it has
    // reached Dovecot; a message counts if its flag string contains \Seen anywhere.
    int seenCount(const std::string& mailbox) const {
        int seen = 0;
        for (std::int64_t uid : server->uids(mailbox)) {
            seen += server->flags(mailbox, uid).find("\\Seen") != std::string::npos ? 1 : 0;
        }
        return seen;
    }

    std::unique_ptr<AppModelOperations> operations;
    std::unique_ptr<MessageTableView> view;
};

// With 60 messages in pages of 25 the pages are 1–25, 26–50 and 51–60. The last page holds 60 − 50
// = 10 rows and disables Older; the first disables Newer, and Newest returns there.
TEST_F(ListOverDovecotTest, PagerWalksSixtyMessagesInPagesOfTwentyFive) {
    seed(60);
    start(25);
    ASSERT_NO_FATAL_FAILURE(showList());
    PagerControl& pager = *view->pager();
    EXPECT_EQ(pager.rangeButton()->text().toStdString(), label(1, 25, 60));
    EXPECT_FALSE(pager.newerButton()->isEnabled());
    QTest::mouseClick(pager.olderButton(), Qt::LeftButton);
    ASSERT_TRUE(settled());
    EXPECT_EQ(pager.rangeButton()->text().toStdString(), label(26, 50, 60));
    pager.oldestAction()->trigger();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pager.rangeButton()->text().toStdString(), label(51, 60, 60));
    EXPECT_EQ(view->tableModel()->rowCount(), 10);
    EXPECT_FALSE(pager.olderButton()->isEnabled());
    pager.newestAction()->trigger();
    ASSERT_TRUE(settled());
    EXPECT_EQ(pager.rangeButton()->text().toStdString(), label(1, 25, 60));
}

// Five INBOX messages: 'U' leaves one of them \Seen, 'e' moves one to Archive and '#' moves one to
// Trash, leaving 5 − 2 = 3. Move To then leaves 2, on the server and in the table.
TEST_F(ListOverDovecotTest, KeysAndMoveToChangeTheServer) {
    seed(5);
    server->createMailbox(box("Work"));
    start(25);
    ASSERT_NO_FATAL_FAILURE(showList());
    // The account's mailboxes are loaded and checked to be non-empty before anything below depends
    // on them.
    run(model->loadLabels(account.id));
    ASSERT_TRUE(model->labels().count(account.id));
    ASSERT_FALSE(model->labels().at(account.id).empty());
    EXPECT_EQ(seenCount("INBOX"), 0);

    ASSERT_NO_FATAL_FAILURE(pressOnFirst('U'));
    EXPECT_EQ(seenCount("INBOX"), 1);

    // Each press acts on whatever is first at that moment, because pressOnFirst selects the front
    // message again every time.
    ASSERT_NO_FATAL_FAILURE(pressOnFirst('e'));
    EXPECT_EQ(server->uids(box("Archive")).size(), 1u);
    ASSERT_NO_FATAL_FAILURE(pressOnFirst('#'));
    EXPECT_EQ(server->uids(box("Trash")).size(), 1u);
    EXPECT_EQ(server->uids("INBOX").size(), 3u);

    // Move To over the right-clicked row.
    const std::string id = model->messages().front().id;
    const int row = view->tableModel()->rowOf(id);
    // The centre of this cell is the point the context menu is opened at, so the menu acts on this
    // message's row; the menu is owned here and freed at the end of the test.
    const QRect cell = view->table()->visualRect(view->tableModel()->index(row, 4));
    std::unique_ptr<QMenu> menu(view->table()->contextMenuAt(cell.center()));
    ASSERT_TRUE(menu);
    auto* actions = menu->findChild<MessageActions*>();
    ASSERT_TRUE(actions);
    // The submenu is filled explicitly before it is searched. Matching on the end of the text
    // finds the prefixed "Work" mailbox without spelling the prefix out; if several actions match,
    // the last one wins.
    actions->fillMoveToMenu();
    QAction* work = nullptr;
    for (QAction* action : actions->moveToMenu()->actions()) {
        if (action->text().endsWith("Work")) {
            work = action;
        }
    }
    ASSERT_TRUE(work);
    work->trigger();
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    EXPECT_EQ(server->uids(box("Work")).size(), 1u);
    EXPECT_EQ(server->uids("INBOX").size(), 2u);
    EXPECT_EQ(view->tableModel()->rowCount(), 2);
}

} // namespace
} // namespace qp::test
