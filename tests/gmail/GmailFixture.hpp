/*
 * Each test gets a FakeGmailServer, a temporary folder for the cache, and a token manager for a
 * random account. Every provider() or api() call builds a new GmailProvider from these. The fixed
 * jitter makes back-off waits exact numbers that tests can compare.
 */
#pragma once

#include "gmail/GmailProvider.hpp"
#include "storage/AESGCMCipher.hpp"
#include "support/FakeGmailServer.hpp"
#include "support/TempDir.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <vector>

namespace qp::test {

// A Gmail provider wired to a fake Gmail server over TLS, with an encrypted
// cache in a temporary folder and back-off waits recorded instead of slept.
class GmailFixture : public ::testing::Test {
protected:
    FakeGmailServer server;
    TempDir folder;
    // The same key is used on every cache() call, so a second MailCache on the same folder can
    // read what an earlier one saved.
    std::vector<std::uint8_t> key = std::vector<std::uint8_t>(32, 7);
    UUID accountID = UUID::random();
    // Shared by every provider the fixture builds, so a token refreshed through one api() call is
    // what the next call sends.
    std::shared_ptr<TokenManager> tokens = server.tokenManager(accountID);

    // Guards sleeps, since jobs running at once may back off together.
    std::mutex sleepsLock;
    std::vector<double> sleeps; // seconds

    GmailProvider::Options options() {
        GmailProvider::Options options;
        options.apiBase = server.apiBase();
        options.http = &server.http();
        options.sleeper = [this](std::chrono::nanoseconds wait) {
            std::lock_guard guard(sleepsLock);
            // Nanoseconds divided by 1e9 give seconds; for example 1 250 000 000 ns is recorded as
            // 1.25.
            sleeps.push_back(static_cast<double>(wait.count()) / 1e9);
        };
        options.jitter = [] {
            return 0.25;
        };
        return options;
    }

    std::shared_ptr<MailCache> cache() {
        return std::make_shared<MailCache>(folder.path() / "cache",
                                           std::make_shared<AESGCMCipher>(key));
    }

    // Without an argument the provider gets nullptr. Tests pass cache() when the sync state must
    // be saved and loaded.
    GmailProvider provider(std::shared_ptr<MailCache> withCache = nullptr) {
        Account account(accountID, ProviderKind::google, "me@example.com", std::nullopt,
                        std::nullopt);
        return GmailProvider(account, tokens, std::move(withCache), options());
    }

    AuthorizedAPI api() { return provider().api(); }
};

} // namespace qp::test
