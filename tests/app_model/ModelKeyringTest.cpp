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

} // namespace
} // namespace qp::test
