// AppModel end to end: the real IMAP provider against a real Dovecot, with the
// account's password in the real keyring and cache keys beside it.

#include "app_model_dovecot/DovecotModelFixture.hpp"
#include "support/EventLoopWait.hpp"

#include <map>
#include <string>
#include <vector>

namespace qp::test {
namespace {

using ModelOverDovecot = DovecotModelFixture;

// With 60 messages and size 25, the labels read 1–25 then 26–50 after nextPage, and lastPage shows
// 51–60 with 10 rows. With size 50, nextPage already reaches 51–60. The seed runs once, so both
// cases page the same mailbox.
TEST_F(ModelOverDovecot, PagesNewestFirstInPagesOfTheChosenSize) {
    seed(60);
    struct Case {
        int size;
        std::vector<std::string> firstPageLabels; // page 0, then after nextPage
        std::string last;
        std::size_t lastRows;
    };
    for (const Case& c : {Case{25, {label(1, 25, 60), label(26, 50, 60)}, label(51, 60, 60), 10},
                          Case{50, {label(1, 50, 60), label(51, 60, 60)}, label(51, 60, 60), 10}}) {
        SCOPED_TRACE(c.size);
        // Each case starts a fresh model over the same server; the TearDown at the end of the loop
        // drains its tasks first.
        start(c.size);
        selectInbox();
        ASSERT_EQ(model->messages().size(), static_cast<std::size_t>(c.size));
        EXPECT_EQ(model->messages().front().subject, "Message 60");
        EXPECT_EQ(model->pageLabel().toStdString(), c.firstPageLabels[0]);

        run(model->nextPage());
        ASSERT_TRUE(settled());
        EXPECT_EQ(model->pageLabel().toStdString(), c.firstPageLabels[1]);
        // After one nextPage the first row is Message 60 minus the size: Message 35 for 25,
        // Message 10 for 50.
        EXPECT_EQ(model->messages().front().subject, "Message " + std::to_string(60 - c.size));

        run(model->lastPage());
        ASSERT_TRUE(settled());
        EXPECT_EQ(model->pageLabel().toStdString(), c.last);
        ASSERT_EQ(model->messages().size(), c.lastRows);
        EXPECT_EQ(model->messages().back().subject, "Message 1");
        EXPECT_FALSE(model->hasNextPage());
        TearDown();
    }
}

// Another client removes the last row of page 1 and the first three of page
// 2, and mail arrives; then the user pages on with "Older", or jumps to
// "Oldest" and comes back with "Newer": the older pages hold every message
// still there exactly once.
TEST_F(ModelOverDovecot, OlderPagesSkipNothingAfterRemovalsElsewhereAndNewMail) {
    // A paging route; pageIndexes holds the expected pageIndex after each step.
    struct Road {
        const char* name;
        bool oldestFirst;
        std::vector<int> pageIndexes; // after each step
    };
    constexpr int seeded = 60;
    constexpr int arrivals = 2;
    // Dovecot does not reuse expunged UIDs, so each road's first seeded message gets a UID 62 past
    // the previous road's.
    int firstUID = 1;
    for (const Road& road :
         {Road{"Older, Older", false, {1, 2}}, Road{"Oldest, then Newer", true, {2, 1}}}) {
        SCOPED_TRACE(road.name);
        seed(seeded);
        start(25);
        selectInbox();
        // Page 0 holds Message 60 down to 36, so the expunge removes its last row (36) and page
        // 1's first three (35 to 33).
        ASSERT_EQ(model->messages().back().subject, "Message 36");
        // Messages 33 to 36.
        server->doveadm({"expunge", "-u", server->user(), "mailbox", "INBOX", "uid",
                         std::to_string(firstUID + 32) + ":" + std::to_string(firstUID + 35)});
        // Arrivals are newer than page 0, so they shift every offset counted from the newest
        // message.
        for (int i = 1; i <= arrivals; ++i) {
            server->save("INBOX", DovecotServer::message("Arrived " + std::to_string(i)));
        }

        std::map<int, std::vector<std::string>> pages;
        std::vector<int> indexes;
        // "Older, Older" calls nextPage twice, giving pages 1 and 2. "Oldest, then Newer" jumps to
        // page 2 with lastPage, then goes back to 1.
        for (std::size_t step = 0; step < road.pageIndexes.size(); ++step) {
            if (!road.oldestFirst) {
                run(model->nextPage());
            } else if (step == 0) {
                run(model->lastPage());
            } else {
                run(model->previousPage());
            }
            ASSERT_TRUE(settled());
            ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
            indexes.push_back(model->pageIndex());
            pages[model->pageIndex()] = subjects();
        }
        EXPECT_EQ(indexes, road.pageIndexes);
        std::vector<std::string> older;
        // std::map iterates in ascending page index, so pages join in page order whatever order
        // they were visited in.
        for (const auto& [index, subjectsOnPage] : pages) {
            older.insert(older.end(), subjectsOnPage.begin(), subjectsOnPage.end());
        }
        // 32 messages remain below page 0 (25 on page 1, 7 on page 2), each of which must appear
        // exactly once.
        std::vector<std::string> expected;
        for (int i = 32; i >= 1; --i) {
            expected.push_back("Message " + std::to_string(i));
        }
        EXPECT_EQ(older, expected);

        TearDown();
        // Clearing the mailbox lets the next road seed afresh with UIDs advanced by seeded +
        // arrivals.
        server->doveadm({"expunge", "-u", server->user(), "mailbox", "INBOX", "all"});
        firstUID += seeded + arrivals;
    }
}

// Message 1 is marked seen, leaving 2 unread, so the badge shows "2". After the arrival,
// refreshAll lists it first among 4 rows and the count reaches 3.
TEST_F(ModelOverDovecot, NewMailShowsAfterRefreshWithCountsAndBadge) {
    seed(3);
    server->addFlags("INBOX", 1, "\\Seen");
    start(25);
    selectInbox();
    ASSERT_EQ(subjects(), (std::vector<std::string>{"Message 3", "Message 2", "Message 1"}));
    run(model->refreshCounts(account.id));
    ASSERT_TRUE(settled());
    ASSERT_TRUE(model->counts().contains(account.id));
    EXPECT_EQ(model->counts().at(account.id).at("system:inbox"), 2);
    ASSERT_FALSE(badge->shown.empty());
    EXPECT_EQ(badge->shown.back(), "2");

    // Mail delivered behind the client's back.
    server->save("INBOX", DovecotServer::message("Just arrived"));
    run(model->refreshAll());
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    ASSERT_FALSE(model->messages().empty());
    EXPECT_EQ(model->messages().front().subject, "Just arrived");
    EXPECT_EQ(model->messages().size(), 4u);
    EXPECT_TRUE(
        waitUntil([&] { return model->counts().at(account.id).at("system:inbox") == 3; }, 20000));
    EXPECT_EQ(badge->shown.back(), "3");
    EXPECT_EQ(model->unreadCount(account.id, MailboxRef::system(Mailbox::inbox)), 3);
}

// The sidebar's numbers of an account just added come at once, not with the
// next periodic check.
TEST_F(ModelOverDovecot, AnAddedAccountIsCountedAtOnce) {
    seed(3);
    server->addFlags("INBOX", 1, "\\Seen");
    // listed false starts the model with no accounts, so the added account is the only one. With
    // refreshMinutes 0, its counts can only come from the add itself.
    start(25, false);
    run(model->addIMAPAccount(server->user(), "", *account.server, server->password()));
    ASSERT_EQ(model->accounts().size(), 1u);
    const UUID added = model->accounts().front().id;
    ASSERT_TRUE(settled());
    ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
    ASSERT_TRUE(model->counts().contains(added));
    EXPECT_EQ(model->counts().at(added).at("system:inbox"), 2);
    ASSERT_FALSE(badge->shown.empty());
    EXPECT_EQ(badge->shown.back(), "2");
}

} // namespace
} // namespace qp::test
