/*
 * Tests cacheKey, which returns the 32-byte key an account's cache is sealed with. It reads the
 * key from a KeychainStore item under the account's UUID. When no item exists, it makes a key,
 * stores it, and removes the account's cache folder. SetUp puts one old message file in that
 * folder, so whether the file survives a call shows whether the folder was cleared. A stored key
 * of any other length gives nullopt and changes nothing. An optional label is applied to new and
 * existing items, and an optional callback is told the folder's path before the folder is removed.
 */
#include "storage/CacheKey.hpp"

#include "keyring/KeyringTestSupport.hpp"
#include "support/TempDir.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace qp {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class CacheKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates the file that every case checks: if it still exists after a call, cacheKey did
        // not clear the folder.
        fs::create_directories(folder / "messages");
        std::ofstream(folder / "messages" / "old") << "sealed under the old key";
    }

    test::TempDir temp;
    fs::path folder = temp.path() / "Quillpost" / "ACCOUNT";
    // An empty app ID selects the default cache-key service, which the keychain store tests pin to
    // "quillpost.cache-keys".
    KeychainStore keys{KeychainStore::cacheKeysService("")};
    // A fresh random UUID per test keeps the items of separate tests apart in the shared keyring.
    UUID id = UUID::random();
};

TEST_F(CacheKeyTest, AStoredKeyIsKeptWithItsCache) {
    const Bytes stored(32, 0xA5);
    keys.writeData(stored, id);
    EXPECT_EQ(cacheKey(keys, id, folder), stored);
    EXPECT_TRUE(fs::exists(folder / "messages" / "old"));
}

TEST_F(CacheKeyTest, TheKeyIsLabelledAsACacheKeyNewOrOld) {
    const std::string label = KeychainStore::cacheKeyLabel("alice@example.org");
    ASSERT_TRUE(cacheKey(keys, id, folder, label));
    EXPECT_EQ(test::rawItems(keys.service(), id.text()).at(0).label, label);
    // Stored under the old label: the same key, now under the new label.
    const UUID old = UUID::random();
    // writeData without a label stores the item under the default label, so the next call must
    // relabel an item that already exists.
    keys.writeData(Bytes(32, 3), old);
    EXPECT_EQ(cacheKey(keys, old, folder, label), Bytes(32, 3));
    EXPECT_EQ(test::rawItems(keys.service(), old.text()).at(0).label, label);
}

TEST_F(CacheKeyTest, NoKeyMakesAndStoresOneThenClearsTheOldCache) {
    const auto key = cacheKey(keys, id, folder);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 32u);
    EXPECT_NE(*key, Bytes(32, 0));
    EXPECT_EQ(keys.readData(id), key);
    EXPECT_FALSE(fs::exists(folder));
    // The next start finds it.
    EXPECT_EQ(cacheKey(keys, id, folder), key);
    // Keys are per account.
    EXPECT_NE(cacheKey(keys, UUID::random(), temp.path() / "other"), key);
}

// The caller hears of a clearing while the old folder is still there to be
// looked at, and only when a new key clears it.
TEST_F(CacheKeyTest, TheCallerSeesTheFolderANewKeyIsAboutToClear) {
    std::vector<fs::path> seen;
    const auto clearing = [&](const fs::path& cleared) {
        seen.push_back(cleared);
        EXPECT_TRUE(fs::exists(cleared / "messages" / "old")) << "not yet removed";
    };
    ASSERT_TRUE(cacheKey(keys, id, folder, {}, clearing));
    EXPECT_EQ(seen, std::vector<fs::path>{folder});
    EXPECT_FALSE(fs::exists(folder));
    // The key is stored now, so this call finds it and does not call clearing again.
    ASSERT_TRUE(cacheKey(keys, id, folder, {}, clearing));
    const UUID wrong = UUID::random();
    keys.writeData(Bytes(16, 7), wrong);
    EXPECT_EQ(cacheKey(keys, wrong, folder, {}, clearing), std::nullopt);
    EXPECT_EQ(seen.size(), 1u) << "a stored key, right or wrong, clears nothing";
}

TEST_F(CacheKeyTest, AKeyOfTheWrongLengthGivesNoCacheAndTouchesNothing) {
    // These sizes sit on both sides of 32: 31 and 33 are off by one, and 0 is empty.
    for (std::size_t size : {0u, 16u, 31u, 33u}) {
        SCOPED_TRACE(size);
        keys.writeData(Bytes(size, 7), id);
        EXPECT_EQ(cacheKey(keys, id, folder), std::nullopt);
        EXPECT_EQ(keys.readData(id), Bytes(size, 7));
        EXPECT_TRUE(fs::exists(folder / "messages" / "old"));
    }
}

} // namespace
} // namespace qp
