// provider and cache against the real Secret Service.
// glib before Qt: Qt defines "signals" as a macro, glib uses it as a name.
#include "keyring/KeyringTestSupport.hpp"
// (keep)
#include "ModelFixture.hpp"

#include <filesystem>
#include <fstream>

namespace qp::test {
namespace {

using ModelKeyringTest = ModelFixture;
using Bytes = std::vector<std::uint8_t>;

TEST_F(ModelKeyringTest, AKeyOfTheWrongLengthGivesNoCacheAndTouchesNothing) {
    const Account account = addAccount(ProviderKind::imap);
    KeychainStore keys(KeychainStore::cacheKeysService(build.appID));
    keys.writeData(Bytes(31, 0x11), account.id);
    const auto directory = folder.path() / "cache" / account.id.text();
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "kept") << "x";
    start();
    EXPECT_FALSE(await(model->cache(account.id)));
    // The provider is still built, without a cache.
    EXPECT_TRUE(await(model->provider(account.id)));
    EXPECT_FALSE(factory->caches[account.id]);
    EXPECT_EQ(keys.readData(account.id), Bytes(31, 0x11));
    EXPECT_TRUE(std::filesystem::exists(directory / "kept"));
}

TEST_F(ModelKeyringTest, ANewAccountGetsAKeyAndAFreshFolder) {
    const Account account = addAccount(ProviderKind::imap);
    const auto directory = folder.path() / "cache" / account.id.text();
    std::filesystem::create_directories(directory);
    std::ofstream(directory / "unreadable-leftover") << "x";
    start();
    auto cache = await(model->cache(account.id));
    ASSERT_TRUE(cache);
    KeychainStore keys(KeychainStore::cacheKeysService(build.appID));
    EXPECT_EQ(keys.readData(account.id)->size(), 32u);
    EXPECT_FALSE(std::filesystem::exists(directory / "unreadable-leftover"));
    // The same key opens what the cache stored.
    const std::string raw = "Subject: x\r\n\r\n";
    cache->storeMessage("k", Bytes(raw.begin(), raw.end()));
    EXPECT_EQ(cache->message("k"), Bytes(raw.begin(), raw.end()));
}

// Items an earlier version stored under its one label say what they are once
// the account is loaded, OAuth tokens as well as a password; nothing is lost.
TEST_F(ModelKeyringTest, OldItemsAreRelabelledWhenTheAccountLoads) {
    const Account imap = addAccount(ProviderKind::imap, "ivy@example.test");
    const Account google = addAccount(ProviderKind::google, "gus@example.test");
    const auto keyring =
        std::make_shared<KeychainStore>(KeychainStore::credentialsService(build.appID));
    const Credential tokens =
        Credential::oauth(TokenSet{"a", std::string("r"), Date::fromUnix(0), std::nullopt});
    keyring->write(Credential::password("secret"), imap.id);
    keyring->write(tokens, google.id);
    ASSERT_EQ(rawItems(keyring->service(), google.id.text()).at(0).label,
              "Quillpost account credentials");
    secretStore = keyring;
    start();
    await(model->provider(imap.id));
    await(model->provider(google.id));
    for (const auto& [account, label] :
         {std::pair{imap, std::string("Quillpost password for ivy@example.test")},
          std::pair{google, std::string("Quillpost sign-in for gus@example.test")}}) {
        const auto items = rawItems(keyring->service(), account.id.text());
        ASSERT_EQ(items.size(), 1u) << label;
        EXPECT_EQ(items[0].label, label);
    }
    EXPECT_EQ(keyring->read(google.id), tokens);
}

} // namespace
} // namespace qp::test
