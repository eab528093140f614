#pragma once

#include "auth/OAuthClient.hpp"
#include "model/TokenSet.hpp"
#include "storage/SecretStore.hpp"
#include "util/UUID.hpp"

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qp {

// Hands out a usable access token for one account: loads the stored tokens on
// first use, refreshes them shortly before they expire (or when a caller saw
// the token rejected), and writes every refreshed set back to the store.
// Thread-safe; concurrent callers share one refresh request.
class TokenManager {
public:
    struct Limits {
        // A token is handed out only with at least this many seconds left.
        static constexpr double leeway = 60;
    };

    TokenManager(UUID accountID, OAuthClient client, std::shared_ptr<SecretStore> store);

    const UUID& accountID() const { return accountID_; }

    // An access token valid for at least another minute. forceRefresh asks for
    // a new one (the server rejected the last). Throws MailError::notSignedIn
    // when there is nothing to refresh with, the refresh's error, or the
    // store's error.
    std::string accessToken(bool forceRefresh = false);

    // From now on no token set is written to the store: the account is going
    // away, and a refresh still in flight must not bring its credential back.
    // Waits for a write already under way, so once this returns the store can
    // be emptied for good. Tokens are still handed out from memory.
    void close();

private:
    const UUID accountID_;
    const OAuthClient client_;
    const std::shared_ptr<SecretStore> store_;

    std::mutex lock_;
    std::optional<TokenSet> cached_;
    // The refresh in flight, shared by everyone who asks meanwhile.
    std::optional<std::shared_future<TokenSet>> refreshTask_;
    bool closed_ = false;
};

} // namespace qp
