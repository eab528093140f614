/*
 * Runs where the session bus has no Secret Service. Every KeychainStore call must throw
 * KeychainError with status notAvailable and never read as an absent item. cacheKey must pass that
 * error on without removing the cache folder. A separate suite checks how KeychainError derives
 * its text from a status and an optional system message.
 */
#include "storage/CacheKey.hpp"
#include "support/TempDir.hpp"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

namespace qp {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Returns the status of the KeychainError the call throws; if the call throws nothing, it records
// a failure and returns 0.
std::int32_t statusOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const KeychainError& error) {
        return error.status();
    }
    ADD_FAILURE() << "no KeychainError";
    return 0;
}

// A session bus on which no Secret Service runs or can be started: every call
// fails, and none of them reads as "no item".
TEST(KeychainUnavailableTest, EveryCallIsAnError) {
    KeychainStore store(KeychainStore::credentialsService(""));
    const UUID id = UUID::random();
    const std::function<void()> calls[] = {
        [&] { store.readData(id); },
        [&] { store.read(id); },
        [&] { store.writeData(Bytes(32, 1), id); },
        [&] { store.write(Credential::password("pw"), id); },
        [&] { store.remove(id); },
    };
    for (const auto& call : calls) {
        EXPECT_EQ(statusOf(call), KeychainError::notAvailable);
    }
    EXPECT_STREQ(KeychainError(KeychainError::notAvailable).what(),
                 "The system keyring is not available. Make sure a Secret Service (such as GNOME "
                 "Keyring or KWallet) is running.");
}

TEST(KeychainUnavailableTest, NoKeyringNeverClearsTheCache) {
    test::TempDir temp;
    const fs::path folder = temp.path() / "ACCOUNT";
    fs::create_directories(folder / "messages");
    std::ofstream(folder / "messages" / "m") << "sealed";
    KeychainStore keys(KeychainStore::cacheKeysService(""));
    // A random UUID has no stored key, the case that would otherwise clear the folder; the error
    // comes first, so the file must remain.
    EXPECT_EQ(statusOf([&] { cacheKey(keys, UUID::random(), folder); }),
              KeychainError::notAvailable);
    EXPECT_TRUE(fs::exists(folder / "messages" / "m"));
}

TEST(KeychainErrorTest, TextsForStatusesWithoutAMessage) {
    struct Case {
        std::int32_t status;
        std::string systemMessage, text;
    };
    // Locked always gets its fixed text. A non-empty system message is used as given. Otherwise
    // the text is "System keyring error" followed by the status, so failed with an empty message
    // reads -26276.
    const Case cases[] = {
        {-12345, "", "System keyring error -12345"},
        {7, "", "System keyring error 7"},
        {0, "", "System keyring error 0"},
        {KeychainError::failed, "Timeout was reached", "Timeout was reached"},
        {KeychainError::failed, "", "System keyring error -26276"},
        {KeychainError::locked, "Cannot create an item in a locked collection",
         "The system keyring is locked."},
    };
    for (const auto& c : cases) {
        const KeychainError error(c.status, c.systemMessage);
        EXPECT_EQ(error.errorDescription(), c.text);
        EXPECT_EQ(std::string(error.what()), c.text);
        EXPECT_EQ(error.status(), c.status);
    }
}

} // namespace
} // namespace qp
