#include "app_accounts/AccountsFixture.hpp"
#include "support/EventLoopWait.hpp"

#include <filesystem>
#include <thread>

namespace qp::test {
namespace {

using AccountRemovalTest = AccountsFixture;
namespace fs = std::filesystem;

TEST_F(AccountRemovalTest, RemovingAccountsClearsEverythingTheyHad) {
    const Account google = listed(ProviderKind::google, "ann@gmail.test");
    const Account imap = listed(ProviderKind::imap, "bob@example.test");
    preferences->setValue("defaultAccountID", QString::fromStdString(google.id.text()));
    start();
    // The cache and its key exist, with a message in it.
    const auto mailCache = await(model->cache(google.id));
    ASSERT_TRUE(mailCache);
    mailCache->storeMessage("m1", std::vector<std::uint8_t>{1, 2, 3});
    const fs::path cacheFolder = MailCache::accountDirectory(folder.path() / "cache", google.id);
    ASSERT_TRUE(fs::exists(cacheFolder));
    KeychainStore cacheKeys(KeychainStore::cacheKeysService(""));
    ASSERT_TRUE(cacheKeys.readData(google.id));
    ASSERT_TRUE(idle());

    model->removeAccount(google);
    EXPECT_EQ(model->accounts(), (std::vector<Account>{imap}));
    EXPECT_EQ(storedList(), model->accounts());
    EXPECT_EQ(preferences->text("defaultAccountID"), "");
    EXPECT_EQ(model->sidebarSelection(),
              (SidebarItem{imap.id, MailboxRef::system(Mailbox::inbox)}));
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored(google.id), std::nullopt);
    EXPECT_EQ(cacheKeys.readData(google.id), std::nullopt);
    EXPECT_FALSE(fs::exists(cacheFolder));
    EXPECT_FALSE(model->caches().contains(google.id));
    EXPECT_FALSE(model->labels().contains(google.id));
    EXPECT_EQ(oauth.revocations(),
              (std::vector<FakeOAuthServer::Form>{{{"token", "old-refresh"}}}));
    // Work still in flight for it writes nothing.
    mailCache->storeMessage("m2", std::vector<std::uint8_t>{4});
    EXPECT_FALSE(fs::exists(cacheFolder));

    // The last account, an IMAP one: nothing to revoke, nothing left selected.
    model->removeAccount(imap);
    ASSERT_TRUE(idle());
    EXPECT_EQ(stored(imap.id), std::nullopt);
    EXPECT_EQ(model->sidebarSelection(), std::nullopt);
    EXPECT_TRUE(model->messages().empty());
    EXPECT_TRUE(model->path().empty());
    EXPECT_TRUE(storedList().empty());
    EXPECT_EQ(oauth.revocations().size(), 1u);
}

TEST_F(AccountRemovalTest, RemovingAnAccountThatIsNotShownKeepsTheSelection) {
    const Account shown = listed(ProviderKind::imap, "a@example.test");
    const Account other = listed(ProviderKind::microsoft, "b@outlook.test");
    preferences->setValue("defaultAccountID", QString::fromStdString(shown.id.text()));
    start();
    ASSERT_TRUE(idle());
    model->removeAccount(other);
    ASSERT_TRUE(idle());
    EXPECT_EQ(model->sidebarSelection(),
              (SidebarItem{shown.id, MailboxRef::system(Mailbox::inbox)}));
    EXPECT_EQ(preferences->text("defaultAccountID"), QString::fromStdString(shown.id.text()));
    EXPECT_EQ(stored(other.id), std::nullopt);
    EXPECT_TRUE(oauth.revocations().empty()) << "Microsoft tokens are not revoked";
}

// A refresh on the wire when the account goes must not write its credential
// back under the removed id.
TEST_F(AccountRemovalTest, RemovalDuringATokenRefreshLeavesNoCredential) {
    const Account google = listed(
        ProviderKind::google, "ann@gmail.test",
        Credential::oauth(TokenSet{"expired", "old-refresh", Date::now().addingSeconds(-10), {}}));
    start();
    ASSERT_TRUE(await(model->provider(google.id)));
    const auto tokens = keepingFactory->tokens.at(google.id);
    oauth.answerTokens({200, FakeOAuthServer::tokenBody("fresh", "fresh-refresh")});
    oauth.holdTokens();
    std::string handedOut;
    std::thread refresh([&] {
        try {
            handedOut = tokens->accessToken();
        } catch (const std::exception& error) {
            handedOut = error.what();
        }
    });
    ASSERT_TRUE(waitUntil([&] { return oauth.held() == 1; }, 10000));

    model->removeAccount(google);
    ASSERT_TRUE(waitUntil([&] { return model->runningTasks() == 0; }, 20000));
    EXPECT_EQ(stored(google.id), std::nullopt);
    oauth.release();
    refresh.join();
    EXPECT_EQ(handedOut, "fresh");
    EXPECT_EQ(stored(google.id), std::nullopt);
}

// Clearing the caches drops the providers; the token managers they were built
// with are closed too, so a refresh on an old one writes nothing back.
TEST_F(AccountRemovalTest, ClearingTheCachesClosesTheDroppedTokenManagers) {
    const Account google = listed(
        ProviderKind::google, "ann@gmail.test",
        Credential::oauth(TokenSet{"expired", "old-refresh", Date::now().addingSeconds(-10), {}}));
    start();
    ASSERT_TRUE(await(model->provider(google.id)));
    const auto old = keepingFactory->tokens.at(google.id);
    await(model->clearCaches());
    ASSERT_TRUE(idle());
    ASSERT_NE(keepingFactory->tokens.at(google.id), old) << "the provider was made anew";

    oauth.answerTokens({200, FakeOAuthServer::tokenBody("fresh", "fresh-refresh")});
    std::string handedOut;
    std::thread refresh([&] { handedOut = old->accessToken(); });
    refresh.join();
    EXPECT_EQ(handedOut, "fresh");
    EXPECT_EQ(stored(google.id)->asOAuth()->accessToken, "expired");
}

// A cache asked for an account that was removed meanwhile (the privacy
// settings' size, one account after another) makes no new key for it.
TEST_F(AccountRemovalTest, NoCacheKeyOutlivesItsAccount) {
    const Account first = listed(ProviderKind::imap, "a@example.test");
    const Account second = listed(ProviderKind::imap, "b@example.test");
    start();
    KeychainStore cacheKeys(KeychainStore::cacheKeysService(""));
    // The size runs account by account: the first account's key is being
    // read when the second account goes.
    auto sizing = model->cacheSize();
    model->removeAccount(second);
    EXPECT_EQ(await(std::move(sizing)), 0);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(cacheKeys.readData(first.id));
    EXPECT_EQ(cacheKeys.readData(second.id), std::nullopt);
    EXPECT_FALSE(fs::exists(MailCache::accountDirectory(folder.path() / "cache", second.id)));
    EXPECT_FALSE(model->caches().contains(second.id));
}

} // namespace
} // namespace qp::test
