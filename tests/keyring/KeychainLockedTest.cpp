#include "keyring/KeyringTestSupport.hpp"
#include "storage/CacheKey.hpp"
#include "support/TempDir.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace qp {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The login collection is locked after an item was stored. No unlock prompt
// can be shown here (no display), which the store meets exactly as a prompt
// the user dismissed.
class KeychainLockedTest : public ::testing::Test {
protected:
    // Once per process: the collection stays locked for every case after it.
    static void SetUpTestSuite() {
        KeychainStore(KeychainStore::cacheKeysService("")).writeData(Bytes(32, 0x42), stored);
        KeychainStore(KeychainStore::credentialsService(""))
            .write(Credential::password("secret"), stored);
        locked = test::lockDefaultCollection();
    }

    void SetUp() override {
        ASSERT_TRUE(locked);
        ASSERT_TRUE(test::rawItems(keys.service(), stored.text()).at(0).locked);
    }

    static std::int32_t statusOf(const std::function<void()>& call) {
        try {
            call();
        } catch (const KeychainError& error) {
            EXPECT_FALSE(std::string(error.what()).empty());
            return error.status();
        }
        ADD_FAILURE() << "no KeychainError";
        return 0;
    }

    KeychainStore keys{KeychainStore::cacheKeysService("")};
    KeychainStore credentials{KeychainStore::credentialsService("")};
    static inline const UUID stored = UUID::random();
    static inline bool locked = false;
};

TEST_F(KeychainLockedTest, ALockedItemIsAnErrorNotNone) {
    EXPECT_EQ(statusOf([&] { keys.readData(stored); }), KeychainError::locked);
    EXPECT_EQ(statusOf([&] { credentials.read(stored); }), KeychainError::locked);
    KeychainError error(KeychainError::locked);
    EXPECT_STREQ(error.what(), "The system keyring is locked.");
}

TEST_F(KeychainLockedTest, WritesAndDeletesFailAndLeaveTheItem) {
    EXPECT_EQ(statusOf([&] { keys.writeData(Bytes(32, 1), stored); }), KeychainError::locked);
    EXPECT_EQ(statusOf([&] { keys.remove(stored); }), KeychainError::locked);
    EXPECT_EQ(test::rawItems(keys.service(), stored.text()).size(), 1u);
    // Nothing can be added to a locked collection either.
    EXPECT_EQ(statusOf([&] { keys.writeData(Bytes(32, 1), UUID::random()); }),
              KeychainError::locked);
}

// The road that would otherwise wipe the cache at every start.
TEST_F(KeychainLockedTest, ALockedKeyringNeverClearsTheCache) {
    test::TempDir temp;
    const fs::path folder = temp.path() / "ACCOUNT";
    fs::create_directories(folder / "messages");
    std::ofstream(folder / "messages" / "m") << "sealed";

    EXPECT_THROW(cacheKey(keys, stored, folder), KeychainError);
    // No key yet and none can be stored: still nothing is removed.
    EXPECT_THROW(cacheKey(keys, UUID::random(), folder), KeychainError);
    EXPECT_TRUE(fs::exists(folder / "messages" / "m"));
}

} // namespace
} // namespace qp
