#include "app_model_dovecot/DovecotModelFixture.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"

#include <chrono>
#include <functional>

namespace qp::test {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

// The account reaches Dovecot through a relay the test can make refuse, or
// lose the answer to one command. Waits turn the event loop as the app does.
class OfflineActions : public DovecotModelFixture {
protected:
    void startThroughRelay(int pageSize) {
        relay = std::make_unique<LoopbackProxy>(server->plainPort(), &modelCertificates());
        account.server->imapPort = relay->port();
        start(pageSize);
    }

    void TearDown() override {
        if (model) {
            preferences->setValue("refreshMinutes", 0);
            model->startRefreshLoop();
            EXPECT_TRUE(until([&] { return model->runningTasks() == 0; }));
            model.reset();
        }
        DovecotModelFixture::TearDown();
    }

    static bool until(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(30s)) {
        return waitUntil(done, limit);
    }

    bool quiet() {
        return until([&] { return model->runningTasks() == 0 && !model->isLoading(); });
    }

    // The first page of the inbox, counts and folders, from the server.
    void loadInbox() {
        run(model->refreshAll());
        ASSERT_TRUE(quiet());
        ASSERT_FALSE(model->errorMessage()) << *model->errorMessage();
        ASSERT_FALSE(model->messages().empty());
    }

    bool noted() const { return model->accountErrors().contains(account.id); }

    std::int64_t inboxBadge() const {
        return model->unreadCount(account.id, MailboxRef::system(Mailbox::inbox));
    }

    std::string pager() const { return model->pageLabel().toStdString(); }

    static Ids idsOf(const std::vector<MessageSummary>& rows) {
        Ids ids;
        for (const auto& row : rows) {
            ids.push_back(row.id);
        }
        return ids;
    }

    std::vector<bool> starsShown() const {
        std::vector<bool> stars;
        for (const auto& row : model->messages()) {
            stars.push_back(row.isStarred);
        }
        return stars;
    }

    std::unique_ptr<LoopbackProxy> relay;
};

// The server goes away before the archive reaches it: the rows come back as
// they were, and so do the summaries the offline page is built from. Every
// failure of the outage is told by the account's note, the alert only once;
// when the server is back its page replaces the stored one by itself.
TEST_F(OfflineActions, ARefusedActionPutsBackItsRowsAndTheSummariesTheyCameFrom) {
    seed(20);
    startThroughRelay(25);
    loadInbox();
    const auto original = model->messages();
    ASSERT_EQ(original.size(), 20u);
    ASSERT_EQ(pager(), label(1, 20, 20));
    ASSERT_EQ(inboxBadge(), 20);

    relay->set(LoopbackProxy::Mode::refuse);
    const std::vector<MessageSummary> chosen(original.begin() + 2, original.begin() + 17);
    model->removeMessages(chosen, AppModel::archive);
    EXPECT_EQ(model->messages().size(), 5u);
    ASSERT_TRUE(until([&] { return noted() && model->runningTasks() == 0; }));
    EXPECT_EQ(idsOf(model->messages()), idsOf(original));
    EXPECT_EQ(pager(), label(1, 20, 20));
    EXPECT_TRUE(model->errorMessage()) << "the first failure of the outage is shown";
    model->setErrorMessage(std::nullopt);

    // A star fails the same way: undone, and told by the note alone.
    model->toggleStar({original[0]});
    EXPECT_TRUE(model->messages()[0].isStarred);
    ASSERT_TRUE(until([&] { return model->runningTasks() == 0; }));
    EXPECT_FALSE(model->messages()[0].isStarred);
    EXPECT_FALSE(model->errorMessage());

    // Opening an unread message: the mark-read fails the same way.
    model->openInReader(original[1]);
    ASSERT_TRUE(until([&] { return model->runningTasks() == 0; }));
    EXPECT_FALSE(model->messages()[1].isRead);
    EXPECT_FALSE(model->errorMessage());

    // The page read again from what is stored holds every row, unstarred.
    run(model->refreshAll(AppModel::ErrorSource::background));
    ASSERT_TRUE(quiet());
    EXPECT_EQ(idsOf(model->messages()), idsOf(original));
    EXPECT_EQ(starsShown(), std::vector<bool>(20, false));
    EXPECT_EQ(pager(), label(1, 20, 20));
    EXPECT_EQ(inboxBadge(), 20) << "the counts stay as they were";
    EXPECT_FALSE(model->errorMessage());
    EXPECT_TRUE(noted());

    // Back: the page comes from the server without the user asking, and the
    // note goes. The server never saw the archive or the star.
    relay->set(LoopbackProxy::Mode::forward);
    ASSERT_TRUE(until([&] { return !noted() && model->runningTasks() == 0; }, 90s));
    EXPECT_EQ(idsOf(model->messages()), idsOf(original));
    EXPECT_EQ(pager(), label(1, 20, 20));
    EXPECT_EQ(server->uids("INBOX").size(), 20u);
    EXPECT_EQ(server->uids("Archive").size(), 0u);
    EXPECT_EQ(server->flags("INBOX", server->uids("INBOX").back()).find("\\Flagged"),
              std::string::npos);
    EXPECT_FALSE(model->errorMessage());
}

// The server carries out the command but its answer is lost with the
// connection: nothing is put back that the server no longer holds, and once
// the server answers again the page and counts are read from it.
TEST_F(OfflineActions, AChangeWhoseAnswerIsLostIsReadAgainOnceTheServerAnswers) {
    seed(40);
    startThroughRelay(25);
    loadInbox();
    const auto original = model->messages();
    ASSERT_EQ(pager(), label(1, 25, 40));

    relay->dropAnswerTo("UID MOVE");
    const std::vector<MessageSummary> chosen(original.begin(), original.begin() + 20);
    model->removeMessages(chosen, AppModel::archive);
    ASSERT_TRUE(until([&] { return noted() && model->runningTasks() == 0; }));
    ASSERT_TRUE(relay->answerDropped());
    EXPECT_EQ(server->uids("INBOX").size(), 20u) << "the server did it";
    const Ids originalIds = idsOf(original);
    EXPECT_EQ(idsOf(model->messages()), Ids(originalIds.begin() + 20, originalIds.end()))
        << "the moved rows are not put back";
    EXPECT_EQ(pager(), label(1, 5, 20));
    model->setErrorMessage(std::nullopt);

    // A star whose answer is lost stays shown as the user set it.
    relay->set(LoopbackProxy::Mode::forward);
    relay->dropAnswerTo("UID STORE");
    const auto starred = model->messages()[0];
    model->toggleStar({starred});
    ASSERT_TRUE(until([&] { return relay->answerDropped() && model->runningTasks() == 0; }));
    EXPECT_TRUE(model->messages()[0].isStarred);
    EXPECT_FALSE(model->errorMessage());

    relay->set(LoopbackProxy::Mode::forward);
    ASSERT_TRUE(until(
        [&] { return !noted() && model->runningTasks() == 0 && model->messages().size() == 20; },
        90s));
    EXPECT_EQ(pager(), label(1, 20, 20));
    for (const auto& row : model->messages()) {
        EXPECT_EQ(row.isStarred, row.id == starred.id) << row.id;
    }
    EXPECT_EQ(server->uids("Archive").size(), 20u);
    EXPECT_NE(server->flags("INBOX", std::stoll(starred.id)).find("\\Flagged"), std::string::npos);
    EXPECT_EQ(inboxBadge(), 20);
    EXPECT_FALSE(model->errorMessage());
}

// A message opened while the server is away raises no alert. Started while
// its server refuses, the account shows its stored page, its last known
// badge and its note.
TEST_F(OfflineActions, StartedWithoutItsServerTheAccountShowsWhatItLastKnew) {
    seed(12);
    startThroughRelay(25);
    loadInbox();
    const auto original = model->messages();
    ASSERT_EQ(inboxBadge(), 12);

    // The server goes away; opening a message is the first thing to fail:
    // the reader tells of it, the note too, and no alert.
    relay->set(LoopbackProxy::Mode::refuse);
    model->openInReader(original[0]);
    ASSERT_TRUE(until([&] { return noted() && model->runningTasks() == 0; }));
    EXPECT_FALSE(model->messages()[0].isRead);
    EXPECT_FALSE(model->errorMessage());
    preferences->setValue("refreshMinutes", 0);
    model.reset();

    start(25);
    run(model->refreshAll());
    ASSERT_TRUE(until([&] { return inboxBadge() == 12 && quiet(); }));
    EXPECT_EQ(idsOf(model->messages()), idsOf(original));
    EXPECT_EQ(pager(), label(1, 12, 12));
    EXPECT_TRUE(noted());
    EXPECT_EQ(badge->shown.back(), std::optional<std::string>("12"));
    model->setErrorMessage(std::nullopt);

    model->openInReader(original[3]);
    ASSERT_TRUE(until([&] { return model->runningTasks() == 0; }));
    EXPECT_FALSE(model->messages()[3].isRead);
    EXPECT_FALSE(model->errorMessage());
}

// Started while its server refuses or keeps silent, by the start's own
// refresh that nobody asked for: no alert, nothing left loading, the stored
// pages stand in as far as the last one, and the badge is the last known one.
// Get Mail then asks the server again without an alert either.
class OfflineStart : public OfflineActions,
                     public ::testing::WithParamInterface<LoopbackProxy::Mode> {
protected:
    void startTask(std::function<QCoro::Task<>(AppModel&)> body) {
        AppModel* target = model.get();
        model->spawnTask([target, body]() -> QCoro::Task<> { co_await body(*target); });
    }

    bool shows(const std::string& pagerText) {
        return until([&] { return pager() == pagerText && !model->isLoading(); }, 10s);
    }
};

TEST_P(OfflineStart, TheStoredStateStandsInWithoutAnAlert) {
    seed(60);
    startThroughRelay(25);
    loadInbox();
    for (const auto& shown : {label(26, 50, 60), label(51, 60, 60)}) {
        startTask([](AppModel& m) { return m.nextPage(); });
        ASSERT_TRUE(shows(shown));
    }
    ASSERT_TRUE(quiet());
    ASSERT_EQ(inboxBadge(), 60);
    model.reset();

    relay->set(GetParam());
    start(25);
    model->spawnTask([this]() -> QCoro::Task<> {
        co_await model->refreshAll(AppModel::ErrorSource::background);
    });
    ASSERT_TRUE(until([&] { return pager() == label(1, 25, 60) && inboxBadge() == 60; }));
    EXPECT_FALSE(model->errorMessage()) << *model->errorMessage();
    EXPECT_FALSE(model->isLoading()) << "waiting for the server is not loading";
    EXPECT_TRUE(noted() || model->isWaitingForServer(account.id));
    EXPECT_EQ(badge->shown.back(), std::optional<std::string>("60"));

    startTask([](AppModel& m) { return m.nextPage(); });
    EXPECT_TRUE(shows(label(26, 50, 60)));
    startTask([](AppModel& m) { return m.lastPage(); });
    EXPECT_TRUE(shows(label(51, 60, 60)));
    // Get Mail: the user asks, the server is asked again, the stored page
    // stays.
    const std::int64_t before = model->loadGeneration();
    startTask([](AppModel& m) { return m.refreshAll(); });
    EXPECT_TRUE(until([&] { return model->loadGeneration() > before && !model->isLoading(); }));
    EXPECT_TRUE(shows(label(51, 60, 60)));
    EXPECT_FALSE(model->errorMessage()) << *model->errorMessage();

    // Back: Get Mail reads the server's page, and the note goes.
    relay->set(LoopbackProxy::Mode::forward);
    startTask([](AppModel& m) { return m.refreshAll(); });
    EXPECT_TRUE(until(
        [&] {
            return !noted() && !model->isWaitingForServer(account.id) &&
                   model->runningTasks() == 0 && !model->isLoading();
        },
        60s));
    EXPECT_EQ(pager(), label(51, 60, 60));
    EXPECT_FALSE(model->errorMessage());
}

// An account whose mailbox is not on screen: its folders and counts are
// held up (silent) or fail (refused) without a word; its badge is the last
// known one all the same.
TEST_P(OfflineStart, AnAccountNotShownHasItsLastKnownBadge) {
    seed(7);
    startThroughRelay(25);
    loadInbox();
    ASSERT_EQ(inboxBadge(), 7);
    model.reset();

    relay->set(GetParam());
    start(25);
    model->setSidebarSelection(std::nullopt);
    model->spawnTask([this]() -> QCoro::Task<> {
        co_await model->refreshAll(AppModel::ErrorSource::background);
    });
    EXPECT_TRUE(until([&] { return inboxBadge() == 7; }, 10s));
    EXPECT_EQ(badge->shown.back(), std::optional<std::string>("7"));
    EXPECT_FALSE(model->errorMessage());

    // Back: the server's counts replace them.
    server->save("INBOX", DovecotServer::message("Message 8"));
    relay->set(LoopbackProxy::Mode::forward);
    startTask([](AppModel& m) { return m.refreshAll(); });
    EXPECT_TRUE(until([&] { return inboxBadge() == 8 && model->runningTasks() == 0; }, 60s));
}

INSTANTIATE_TEST_SUITE_P(RefusedOrSilent, OfflineStart,
                         ::testing::Values(LoopbackProxy::Mode::refuse, LoopbackProxy::Mode::hang),
                         [](const auto& info) {
                             return std::string(
                                 info.param == LoopbackProxy::Mode::refuse ? "Refused" : "Silent");
                         });

} // namespace
} // namespace qp::test
