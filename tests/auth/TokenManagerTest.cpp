/*
 * Exercises TokenManager, which hands out one account's access token. It loads the stored
 * credential on first use, serves the token from memory while more than 60 s remain, and otherwise
 * refreshes through OAuthClient and writes the new set back. The tests show that concurrent
 * callers share one refresh in flight, that a failure reaches every waiter and is not kept, that a
 * failed store write still leaves the new set in memory, and that close() stops write-backs.
 * CountingStore wraps InMemorySecretStore to count calls and to fail on demand.
 */
#include "auth/TokenManager.hpp"

#include "auth/TokenEndpoint.hpp"
#include "model/MailError.hpp"
#include "storage/InMemorySecretStore.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace qp {
namespace {

using test::TokenEndpoint;

// An in-memory store that counts its calls and can be told to fail.
class CountingStore : public SecretStore {
public:
    // The counters are atomic because manager calls come from many threads in the concurrency
    // tests.
    std::optional<Credential> read(const UUID& id) override {
        ++reads;
        if (failReads) {
            throw std::runtime_error("store read failed");
        }
        return inner.read(id);
    }
    void write(const Credential& credential, const UUID& id) override {
        ++writes;
        if (failWrites) {
            throw std::runtime_error("store write failed");
        }
        inner.write(credential, id);
    }
    // remove is neither counted nor made to fail.
    void remove(const UUID& id) override { inner.remove(id); }

    InMemorySecretStore inner;
    std::atomic<int> reads = 0;
    std::atomic<int> writes = 0;
    // Plain bools, set only from the test thread between calls.
    bool failReads = false;
    bool failWrites = false;
};

class TokenManagerTest : public ::testing::Test {
protected:
    TokenEndpoint endpoint;
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>();
    UUID account = UUID::random();

    TokenManager manager() {
        auto config = OAuthConfig::microsoft("cid", "x.y");
        config.tokenURL = *URL::parse(endpoint.url());
        // Each call builds a fresh manager over the same store and account, so it starts with
        // nothing in memory and has to read the store.
        return TokenManager(account, OAuthClient(config, endpoint.http()), store);
    }
    void storeTokens(const std::string& access, double expiresIn,
                     std::optional<std::string> refresh = "rt") {
        // Writes through inner, past the counters, so only the manager's own reads and writes are
        // counted.
        store->inner.write(
            Credential::oauth(TokenSet{access, refresh, Date::now().addingSeconds(expiresIn), {}}),
            account);
    }
    std::size_t requests() { return endpoint.received().size(); }
};

TEST_F(TokenManagerTest, ConcurrentCallersShareOneSlowRefresh) {
    // Already expired by 5 s, so the first caller must refresh; the 400 ms delay keeps that
    // request on the wire while the other callers arrive.
    storeTokens("old", -5);
    TokenEndpoint::Answer slow(200,
                               R"({"access_token":"new","refresh_token":"rt2","expires_in":3600})");
    slow.delay = std::chrono::milliseconds(400);
    endpoint.answer(slow);
    auto tokens = manager();

    constexpr int callers = 12;
    std::vector<std::string> results(callers);
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        // Every third caller forces a refresh, yet it still joins the one already in flight.
        threads.emplace_back([&, i] { results[i] = tokens.accessToken(i % 3 == 0); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(results, std::vector<std::string>(callers, "new"));
    EXPECT_EQ(requests(), 1u);
    // Twelve callers cost one store read, one request and one write.
    EXPECT_EQ(store->reads, 1);
    EXPECT_EQ(store->writes, 1);
    const auto stored = store->inner.read(account);
    ASSERT_TRUE(stored && stored->asOAuth());
    EXPECT_EQ(stored->asOAuth()->accessToken, "new");
    EXPECT_EQ(stored->asOAuth()->refreshToken, "rt2");
    // Now fresh: served from memory.
    EXPECT_EQ(tokens.accessToken(), "new");
    EXPECT_EQ(requests(), 1u);
}

TEST_F(TokenManagerTest, AFailedRefreshReachesEveryWaiterAndIsRetriedLater) {
    // 10 s left falls inside the 60 s margin, so every caller needs a refresh.
    storeTokens("old", 10);
    TokenEndpoint::Answer revoked(400, R"({"error":"invalid_grant"})");
    revoked.delay = std::chrono::milliseconds(400);
    endpoint.answer(revoked);
    auto tokens = manager();

    constexpr int callers = 8;
    std::atomic<int> notSignedIn = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < callers; ++i) {
        threads.emplace_back([&] {
            try {
                tokens.accessToken();
            } catch (const MailError& error) {
                notSignedIn += error.kind() == MailError::Kind::notSignedIn ? 1 : 0;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // All eight waiters get notSignedIn from the single invalid_grant answer.
    EXPECT_EQ(notSignedIn, callers);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(store->writes, 0);

    // No stale task: the next call asks again, and the old set was kept.
    endpoint.answer({200, R"({"access_token":"new"})"});
    EXPECT_EQ(tokens.accessToken(), "new");
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(store->inner.read(account)->asOAuth()->refreshToken, "rt");
}

TEST_F(TokenManagerTest, RefreshesWithinTheLastMinute) {
    endpoint.answer({200, R"({"access_token":"new"})"});
    // 61 s left is served as it is, while 60 s already counts as due, so the margin includes
    // exactly 60 s.
    storeTokens("at61", 61);
    EXPECT_EQ(manager().accessToken(), "at61");
    EXPECT_EQ(requests(), 0u);

    storeTokens("at60", 60);
    EXPECT_EQ(manager().accessToken(), "new");
    EXPECT_EQ(requests(), 1u);
    // The answer had no refresh token: the old one is kept, in memory and stored.
    EXPECT_EQ(store->inner.read(account)->asOAuth()->refreshToken, "rt");
    // The refresh form carried the stored "rt", followed by the Microsoft scope.
    EXPECT_NE(endpoint.received()[0].body.find("refresh_token=rt&scope="), std::string::npos);
}

TEST_F(TokenManagerTest, ForcedRefresh) {
    endpoint.answer({200, R"({"access_token":"new"})"});
    storeTokens("fresh", 3600);
    auto tokens = manager();
    // First use, forced: the stored set is loaded but not handed out.
    EXPECT_EQ(tokens.accessToken(true), "new");
    EXPECT_EQ(store->reads, 1);
    EXPECT_EQ(tokens.accessToken(), "new");
    endpoint.answer({200, R"({"access_token":"newer"})"});
    // A forced call refreshes even a token that is still fresh, and it does not read the store
    // again.
    EXPECT_EQ(tokens.accessToken(true), "newer");
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(store->reads, 1);
}

TEST_F(TokenManagerTest, NothingToRefreshWithIsNotSignedIn) {
    auto expectNotSignedIn = [&](TokenManager& tokens, bool force) {
        try {
            tokens.accessToken(force);
            ADD_FAILURE();
        } catch (const MailError& error) {
            EXPECT_EQ(error, MailError::notSignedIn());
        }
    };
    auto none = manager();
    expectNotSignedIn(none, false);

    // A password credential holds no OAuth set, which also counts as not signed in.
    store->inner.write(Credential::password("pw"), account);
    auto password = manager();
    expectNotSignedIn(password, false);

    // With no refresh token, the access token is served while fresh, but a forced call has nothing
    // to refresh with and fails without sending a request.
    storeTokens("fresh", 3600, std::nullopt);
    auto noRefresh = manager();
    EXPECT_EQ(noRefresh.accessToken(), "fresh");
    expectNotSignedIn(noRefresh, true);
    EXPECT_EQ(requests(), 0u);
}

TEST_F(TokenManagerTest, StoreFailures) {
    store->failReads = true;
    auto unreadable = manager();
    // Store exceptions pass through as they are, not wrapped in a MailError.
    EXPECT_THROW(unreadable.accessToken(), std::runtime_error);

    store->failReads = false;
    store->failWrites = true;
    storeTokens("old", 0);
    endpoint.answer({200, R"({"access_token":"new","expires_in":3600})"});
    auto unwritable = manager();
    // The refresh succeeded but the write threw, and the caller gets the store's error.
    EXPECT_THROW(unwritable.accessToken(), std::runtime_error);
    // The refreshed set is used from memory all the same.
    EXPECT_EQ(unwritable.accessToken(), "new");
    EXPECT_EQ(requests(), 1u);
    // And the failed write left no refresh behind: a forced call starts its own.
    endpoint.answer({200, R"({"access_token":"newer","expires_in":3600})"});
    // Again the write fails after the refresh, and again the new token is kept in memory.
    EXPECT_THROW(unwritable.accessToken(true), std::runtime_error);
    EXPECT_EQ(unwritable.accessToken(), "newer");
    EXPECT_EQ(requests(), 2u);
}

// An account removed while its refresh is on the wire: once close() returns
// and the credential is deleted, the refresh's answer must not bring it back.
TEST_F(TokenManagerTest, AClosedManagerWritesNothingBack) {
    storeTokens("old", -5);
    TokenEndpoint::Answer slow(200,
                               R"({"access_token":"new","refresh_token":"rt2","expires_in":3600})");
    slow.delay = std::chrono::milliseconds(300);
    endpoint.answer(slow);
    auto tokens = manager();

    std::string handedOut;
    std::thread refresher([&] { handedOut = tokens.accessToken(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits, up to 10 s, until the endpoint has recorded the request, so close() runs while the
    // answer is still delayed.
    while (requests() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(requests(), 1u);
    // close() comes before remove(), as it would when an account is deleted.
    tokens.close();
    store->remove(account);
    refresher.join();

    // The caller still receives the refreshed token; only the write to the store is skipped.
    EXPECT_EQ(handedOut, "new");
    EXPECT_EQ(store->writes, 0);
    EXPECT_EQ(store->inner.read(account), std::nullopt);
    // Still usable from memory, still writing nothing.
    EXPECT_EQ(tokens.accessToken(true), "new");
    EXPECT_EQ(store->writes, 0);
}

} // namespace
} // namespace qp
