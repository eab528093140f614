/*
 * Exercises KeychainStore against the session's Secret Service. Items are keyed by a service name,
 * built from an app ID plus a fixed suffix, and by a UUID's upper-case text. The tests cover round
 * trips of raw bytes and of credentials stored as their JSON text, and the difference between an
 * absent item (nullopt) and a failing call. They also cover in-place replacement, labels that a
 * write may set or keep, separation by service and account, removal that tolerates absence, and
 * concurrent use of one store. test::rawItems inspects the keyring directly, so item counts and
 * labels are checked apart from the store's own lookups.
 */
#include "storage/KeychainStore.hpp"

#include "keyring/KeyringTestSupport.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>
#include <thread>

namespace qp {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(KeychainStoreTest, ServiceNamesFollowTheAppID) {
    // An empty app ID falls back to the "quillpost" prefix; any other ID is used as the prefix as
    // it stands.
    EXPECT_EQ(KeychainStore::credentialsService(""), "quillpost.credentials");
    EXPECT_EQ(KeychainStore::cacheKeysService(""), "quillpost.cache-keys");
    EXPECT_EQ(KeychainStore::credentialsService("org.example.Mail"),
              "org.example.Mail.credentials");
    EXPECT_EQ(KeychainStore::cacheKeysService("org.example.Mail"), "org.example.Mail.cache-keys");
}

TEST(KeychainStoreTest, AnAbsentItemIsNone) {
    KeychainStore store(KeychainStore::credentialsService(""));
    const UUID id = UUID::random();
    // An absent item is nullopt, not an error; locked or unavailable keyrings throw instead.
    EXPECT_EQ(store.readData(id), std::nullopt);
    EXPECT_EQ(store.read(id), std::nullopt);
}

TEST(KeychainStoreTest, BytesRoundTripExactly) {
    KeychainStore store(KeychainStore::cacheKeysService(""));
    Bytes key(32);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // Gives varied byte values, wrapping past 255: for example, i = 7 gives 270, stored as 14.
        key[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    key[0] = 0x00;
    key[5] = 0xFF;
    key[31] = 0x00; // a trailing NUL must not be lost either
    // Covers a single byte and a 70,000-byte item, well beyond the 32 bytes of a key.
    const Bytes cases[] = {key, Bytes(32, 0x00), Bytes(32, 0xFF), Bytes{'a'}, Bytes(70'000, 0x5A)};
    for (const auto& data : cases) {
        SCOPED_TRACE(data.size());
        const UUID id = UUID::random();
        store.writeData(data, id);
        EXPECT_EQ(store.readData(id), data);
    }
}

TEST(KeychainStoreTest, ASecondWriteReplacesInPlaceAndKeepsTheLabel) {
    KeychainStore store(KeychainStore::cacheKeysService(""));
    const UUID id = UUID::random();
    store.writeData(Bytes(32, 1), id);
    // Writing to the same UUID again must replace the item's data, not add a second item.
    store.writeData(Bytes(32, 2), id);
    EXPECT_EQ(store.readData(id), Bytes(32, 2));

    // One item, under the upper-case UUID text, with the label.
    const auto items = test::rawItems("quillpost.cache-keys", id.text());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Quillpost account credentials");
    // Lookups use the upper-case UUID text, so the lower-case form must find nothing.
    EXPECT_TRUE(test::rawItems("quillpost.cache-keys", id.lowercaseText()).empty());
}

// Each item says what it is and whose it is; items stored under the one old
// label are still found (lookups go by attributes) and take the new one.
TEST(KeychainStoreTest, ItemsAreLabelledByWhatTheyHoldAndOldLabelsStillRead) {
    KeychainStore credentials(KeychainStore::credentialsService(""));
    KeychainStore keys(KeychainStore::cacheKeysService(""));
    const UUID id = UUID::random();
    const std::string address = "alice@example.org";
    auto labelOf = [&](const KeychainStore& store) {
        const auto items = test::rawItems(store.service(), id.text());
        EXPECT_EQ(items.size(), 1u);
        return items.empty() ? std::string() : items[0].label;
    };

    // As earlier versions stored them.
    credentials.write(Credential::password("old"), id);
    keys.writeData(Bytes(32, 7), id);
    ASSERT_EQ(labelOf(credentials), "Quillpost account credentials");
    ASSERT_EQ(labelOf(keys), "Quillpost account credentials");
    EXPECT_EQ(credentials.read(id), Credential::password("old"));
    EXPECT_EQ(keys.readData(id), Bytes(32, 7));

    // relabel changes only the label; the data read back afterwards is unchanged.
    keys.relabel(id, KeychainStore::cacheKeyLabel(address));
    EXPECT_EQ(labelOf(keys), "Quillpost cache key for alice@example.org");
    EXPECT_EQ(keys.readData(id), Bytes(32, 7));
    const Credential password = Credential::password("new");
    // A write that passes a label sets it on the existing item while replacing the credential.
    credentials.write(password, id, KeychainStore::credentialLabel(password, address));
    EXPECT_EQ(labelOf(credentials), "Quillpost password for alice@example.org");
    EXPECT_EQ(credentials.read(id), password);

    // A new item gets its label when it is added; a write without one keeps it.
    const UUID other = UUID::random();
    const Credential tokens =
        Credential::oauth(TokenSet{"a", std::nullopt, Date::fromUnix(0), std::nullopt});
    credentials.write(tokens, other, KeychainStore::credentialLabel(tokens, "bob@example.org"));
    // A write without a label leaves the label set by the first write in place.
    credentials.write(tokens, other);
    const auto items = test::rawItems(credentials.service(), other.text());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].label, "Quillpost sign-in for bob@example.org");
}

TEST(KeychainStoreTest, ServicesAndAccountsAreSeparate) {
    KeychainStore credentials(KeychainStore::credentialsService(""));
    KeychainStore keys(KeychainStore::cacheKeysService(""));
    // A different app ID makes a different service, so the same UUID finds nothing there.
    KeychainStore otherApp(KeychainStore::cacheKeysService("org.example.Mail"));
    const UUID a = UUID::random();
    const UUID b = UUID::random();
    keys.writeData(Bytes(32, 'a'), a);
    keys.writeData(Bytes(32, 'b'), b);
    EXPECT_EQ(credentials.readData(a), std::nullopt);
    EXPECT_EQ(otherApp.readData(a), std::nullopt);
    EXPECT_EQ(keys.readData(a), Bytes(32, 'a'));

    // Removal is per UUID: b's item must survive the removal of a.
    keys.remove(a);
    EXPECT_EQ(keys.readData(a), std::nullopt);
    EXPECT_EQ(keys.readData(b), Bytes(32, 'b'));
}

TEST(KeychainStoreTest, DeletingWhatIsNotThereSucceeds) {
    KeychainStore store(KeychainStore::credentialsService(""));
    const UUID id = UUID::random();
    EXPECT_NO_THROW(store.remove(id));
    store.write(Credential::password("pw"), id);
    store.remove(id);
    EXPECT_EQ(store.read(id), std::nullopt);
    // A second removal of the now-absent item must also succeed, and the raw check confirms no
    // item is left.
    EXPECT_NO_THROW(store.remove(id));
    EXPECT_TRUE(test::rawItems("quillpost.credentials", id.text()).empty());
}

TEST(KeychainStoreTest, CredentialsRoundTripAsTheirJSON) {
    KeychainStore store(KeychainStore::credentialsService(""));
    TokenSet tokens;
    tokens.accessToken = "ya29.access";
    tokens.refreshToken = "1//refresh";
    // A fractional timestamp checks that the date survives the JSON round trip exactly.
    tokens.expiresAt = Date{789'000'000.5};
    const Credential cases[] = {
        Credential::oauth(tokens),
        Credential::password("p\u00e4ss w\u00f6rd \"quoted\""),
        Credential::password(""),
    };
    for (const auto& credential : cases) {
        const UUID id = UUID::random();
        store.write(credential, id);
        EXPECT_EQ(store.read(id), credential);
        const auto data = store.readData(id);
        ASSERT_TRUE(data);
        // The raw bytes of a credential item are exactly the credential's JSON text.
        EXPECT_EQ(std::string(data->begin(), data->end()), credential.jsonText());
    }
}

TEST(KeychainStoreTest, AnItemThatIsNotACredentialFailsToReadAndStays) {
    KeychainStore store(KeychainStore::credentialsService(""));
    const UUID id = UUID::random();
    // Valid JSON that decodes to no Credential: read throws, while readData still returns the
    // bytes unchanged.
    const std::string junk = R"({"oauth":{"_0":{}},"password":{"_0":"x"}})";
    store.writeData(Bytes(junk.begin(), junk.end()), id);
    EXPECT_THROW(store.read(id), JsonDecodeError);
    EXPECT_EQ(store.readData(id), Bytes(junk.begin(), junk.end()));
}

TEST(KeychainStoreTest, CallsMayRunConcurrently) {
    KeychainStore store(KeychainStore::cacheKeysService(""));
    std::vector<std::thread> threads;
    std::vector<UUID> ids(4);
    for (auto& id : ids) {
        id = UUID::random();
    }
    for (std::size_t t = 0; t < ids.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                // t*16+i gives each thread and iteration its own value, from 0 up to 3*16+9 = 57.
                const Bytes data(32, static_cast<std::uint8_t>(t * 16 + i));
                store.writeData(data, ids[t]);
                EXPECT_EQ(store.readData(ids[t]), data);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& id : ids) {
        // After all the concurrent writes, each UUID must have exactly one item, with no
        // duplicates.
        EXPECT_EQ(test::rawItems("quillpost.cache-keys", id.text()).size(), 1u);
    }
}

} // namespace
} // namespace qp
