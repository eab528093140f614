// provider and cache with the login keyring locked (as after a screen lock
// whose unlock prompt was dismissed).
// glib before Qt: Qt defines "signals" as a macro, glib uses it as a name.
#include "keyring/KeyringTestSupport.hpp"
// (keep)
#include "ModelFixture.hpp"
#include "storage/KeychainStore.hpp"

#include <filesystem>
#include <fstream>

namespace qp::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class ModelKeyringLockedTest : public ModelFixture {
protected:
    void SetUp() override {
        account = addAccount(ProviderKind::imap);
        KeychainStore keys(KeychainStore::cacheKeysService(build.appID));
        keys.writeData(Bytes(32, 0x42), account.id);
        realSecrets = std::make_shared<KeychainStore>(KeychainStore::credentialsService(""));
        realSecrets->write(Credential::password("secret"), account.id);
        directory = folder.path() / "cache" / account.id.text();
        std::filesystem::create_directories(directory);
        std::ofstream(directory / "kept") << "x";
        ASSERT_TRUE(lockDefaultCollection());
        secretStore = realSecrets;
        start();
    }

    Account account;
    std::shared_ptr<KeychainStore> realSecrets;
    std::filesystem::path directory;
};

TEST_F(ModelKeyringLockedTest, NoCacheAndTheCachedMessagesStay) {
    EXPECT_FALSE(await(model->cache(account.id)));
    EXPECT_TRUE(std::filesystem::exists(directory / "kept"));
}

TEST_F(ModelKeyringLockedTest, TheImapAccountNeedsSignInAndGetsNoProvider) {
    EXPECT_FALSE(await(model->provider(account.id)));
    EXPECT_TRUE(model->needsReauth().contains(account.id));
    EXPECT_EQ(factory->builds[account.id], 0);
    EXPECT_TRUE(std::filesystem::exists(directory / "kept"));
}

} // namespace
} // namespace qp::test
