#include "ModelFixture.hpp"
#include "support/EventLoopWait.hpp"

#include <filesystem>
#include <fstream>

namespace qp::test {
namespace {

using RefreshTest = ModelFixture;

TEST_F(RefreshTest, BadgeShowsTheInboxTotalOfListedAccounts) {
    struct Case {
        const char* name;
        std::int64_t first;
        std::int64_t second;
        bool show;
        std::optional<std::string> badge;
    };
    const Case cases[] = {
        {"3 + 4", 3, 4, true, "7"},
        {"9999", 9999, 0, true, "9999"},
        {"10000", 9999, 1, true, "9999+"},
        {"nothing unread", 0, 0, true, std::nullopt},
        {"turned off", 5, 5, false, std::nullopt},
    };
    const Account a = addAccount(ProviderKind::imap);
    const Account b = addAccount(ProviderKind::imap);
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        preferences->setValue("showDockBadge", c.show);
        // Spam, drafts and labels never count; nor do accounts no longer listed.
        model->storeCounts(a.id, {{"system:inbox", c.first}, {"system:spam", 50}});
        model->storeCounts(b.id, {{"system:inbox", c.second}, {"label:x", 7}});
        model->storeCounts(UUID::random(), {{"system:inbox", 1000}});
        model->updateDockBadge();
        ASSERT_FALSE(badge->shown.empty());
        EXPECT_EQ(badge->shown.back(), c.badge);
    }
    EXPECT_EQ(model->unreadCount(a.id, MailboxRef::system(Mailbox::spam)), 50);
    EXPECT_EQ(model->unreadCount(a.id, MailboxRef::system(Mailbox::drafts)), 0);
    EXPECT_EQ(model->unreadCount(UUID::random(), inboxRef()), 0);
}

TEST_F(RefreshTest, CountsAreStoredOnChangeAndTheBadgeFollowsEveryRefresh) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    scripted(account).setCounts({{"system:inbox", 3}, {"system:drafts", 0}});
    QSignalSpy counts(model.get(), &AppModel::countsChanged);
    await(model->refreshCounts(account.id));
    EXPECT_EQ(model->counts().at(account.id), (AppModel::Counts{{"system:inbox", 3}}));
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(badge->shown.back(), "3");

    // The same numbers: no redraw, but the badge is worked out again.
    const auto badges = badge->shown.size();
    await(model->refreshCounts(account.id));
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(badge->shown.size(), badges + 1);

    // A failure leaves counts and badge alone.
    scripted(account).failNext(Op::sidebarCounts, MailError::protocolError("gone"));
    await(model->refreshCounts(account.id));
    EXPECT_EQ(counts.count(), 1);
    EXPECT_EQ(badge->shown.size(), badges + 1);
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(RefreshTest, CountsAndLabelsOfARemovedAccountAreDropped) {
    const Account account = addAccount(ProviderKind::imap);
    start();
    scripted(account).setCounts({{"system:inbox", 3}});
    scripted(account).setLabels({MailLabel{"a", "a"}});
    ASSERT_TRUE(await(model->provider(account.id)));
    const auto countsGate = scripted(account).holdNext(Op::sidebarCounts);
    const auto labelsGate = scripted(account).holdNext(Op::listLabels);
    model->spawnTask([&]() -> QCoro::Task<> { co_await model->refreshCounts(account.id); });
    model->spawnTask([&]() -> QCoro::Task<> { co_await model->loadLabels(account.id); });
    ASSERT_TRUE(waitUntil([&] { return countsGate->reached() && labelsGate->reached(); }, 5000));
    model->setAccounts({});
    countsGate->open();
    labelsGate->open();
    ASSERT_TRUE(idle());
    EXPECT_TRUE(model->counts().empty());
    EXPECT_TRUE(model->labels().empty());
}

TEST_F(RefreshTest, RefreshAllReloadsLabelsCountsAndTheForcedPage) {
    const Account a = addAccount(ProviderKind::imap);
    const Account b = addAccount(ProviderKind::imap);
    scripted(a).setMessages(inboxRef(), inbox(a, 3));
    scripted(a).setLabels({MailLabel{"L", "L"}});
    scripted(a).setCounts({{"system:inbox", 1}, {"label:L", 2}});
    scripted(b).setCounts({{"system:inbox", 4}});
    start();
    await(model->refreshAll());
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->messages().size(), 3u);
    EXPECT_TRUE(scripted(a).lastCall(Op::listMessages)->flag);
    EXPECT_EQ(model->labels().at(a.id), (std::vector<MailLabel>{{"L", "L"}}));
    // Counts are asked after the labels, with them.
    EXPECT_EQ(scripted(a).lastCall(Op::sidebarCounts)->ids, (std::vector<std::string>{"L"}));
    EXPECT_EQ(model->unreadCount(a.id, MailboxRef::label(MailLabel{"L", "L"})), 2);
    EXPECT_EQ(badge->shown.back(), "5");
}

TEST_F(RefreshTest, LabelsAreStoredOnlyWhenTheyChangeAndAFailureKeepsThem) {
    const Account account = addAccount(ProviderKind::imap);
    scripted(account).setLabels({MailLabel{"A", "A"}, MailLabel{"B", "A/B"}});
    start();
    QSignalSpy labels(model.get(), &AppModel::labelsChanged);
    await(model->loadLabels(account.id));
    await(model->loadLabels(account.id));
    EXPECT_EQ(labels.count(), 1);
    scripted(account).failNext(Op::listLabels, MailError::protocolError("gone"));
    await(model->loadLabels(account.id));
    EXPECT_EQ(labels.count(), 1);
    EXPECT_EQ(model->labels().at(account.id).size(), 2u);
    EXPECT_FALSE(model->errorMessage());
    // A new order is a change.
    scripted(account).setLabels({MailLabel{"B", "A/B"}, MailLabel{"A", "A"}});
    await(model->loadLabels(account.id));
    EXPECT_EQ(labels.count(), 2);
}

TEST_F(RefreshTest, WithNoAccountsARefreshOnlyEmptiesThePageCache) {
    start();
    await(model->refreshAll());
    EXPECT_TRUE(model->messages().empty());
    EXPECT_FALSE(model->isLoading());
    EXPECT_TRUE(badge->shown.empty());
}

// The periodic check with a minute scaled down to a few milliseconds.
TEST_F(RefreshTest, PeriodicCheckRunsEveryIntervalAfterThePreviousCheckEnds) {
    minute = std::chrono::milliseconds(20);
    const Account account = addAccount(ProviderKind::imap);
    preferences->setValue("refreshMinutes", 1);
    start();
    // The first check comes one interval after start; it is held while it runs.
    const auto gate = scripted(account).holdNext(Op::listMessages);
    ASSERT_TRUE(waitUntil([&] { return gate->reached(); }, 5000));
    EXPECT_FALSE(model->refreshLoopActive()) << "no next wait while a check runs";
    gate->open();
    ASSERT_TRUE(waitUntil([&] { return model->refreshLoopActive(); }, 5000));
    // And again.
    ASSERT_TRUE(
        waitUntil([&] { return scripted(account).callCount(Op::listMessages) >= 2; }, 5000));
}

TEST_F(RefreshTest, ZeroMinutesStopsTheCheckButWakingStillRefreshes) {
    minute = std::chrono::milliseconds(20);
    const Account account = addAccount(ProviderKind::imap);
    preferences->setValue("refreshMinutes", 0);
    start();
    EXPECT_FALSE(model->refreshLoopActive());
    wake.fire();
    ASSERT_TRUE(
        waitUntil([&] { return scripted(account).callCount(Op::listMessages) == 1; }, 5000));
    ASSERT_TRUE(idle());
    EXPECT_EQ(scripted(account).callCount(Op::sidebarCounts), 1u);
    // Turning it back on restarts the loop.
    preferences->setValue("refreshMinutes", 1);
    model->startRefreshLoop();
    EXPECT_TRUE(model->refreshLoopActive());
    ASSERT_TRUE(
        waitUntil([&] { return scripted(account).callCount(Op::listMessages) >= 2; }, 5000));
}

TEST_F(RefreshTest, ClearCachesEmptiesEveryCacheRebuildsProvidersAndRefreshes) {
    const Account account = addAccount(ProviderKind::imap);
    scripted(account).setMessages(inboxRef(), inbox(account, 2));
    start();
    EXPECT_EQ(await(model->cacheSize()), 0) << "no messages yet; the key is made";
    auto cache = await(model->cache(account.id));
    ASSERT_TRUE(cache);
    const std::string raw = "Subject: hi\r\n\r\nbody";
    cache->storeMessage("m1", std::vector<std::uint8_t>(raw.begin(), raw.end()));
    EXPECT_GT(await(model->cacheSize()), 0);
    ASSERT_TRUE(await(model->provider(account.id)));
    const auto listingsBefore = scripted(account).callCount(Op::listMessages);

    await(model->clearCaches());
    ASSERT_TRUE(idle());
    EXPECT_FALSE(std::filesystem::exists(cache->directory() / "messages"));
    EXPECT_EQ(await(model->cacheSize()), 0);
    EXPECT_EQ(factory->builds[account.id], 2) << "the provider is made anew";
    EXPECT_EQ(scripted(account).callCount(Op::listMessages), listingsBefore + 1);
    EXPECT_TRUE(scripted(account).lastCall(Op::listMessages)->flag);
    // The cache object and its key stay.
    EXPECT_EQ(await(model->cache(account.id)), cache);
}

} // namespace
} // namespace qp::test
