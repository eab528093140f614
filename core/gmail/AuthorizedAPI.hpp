#pragma once

#include "auth/TokenManager.hpp"
#include "net/HTTPRequest.hpp"
#include "net/SecureHTTP.hpp"
#include "util/JsonFwd.hpp"
#include "util/URL.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qp {

// The one road to the Gmail REST interface: a path below the account's base
// URL (or an upload URL on the same origin) sent with the account's bearer
// token. A rejected token is refreshed once and the request sent again; a
// rate-limited request is retried after 1, 2 and 4 seconds plus jitter.
// Immutable and cheap to copy; safe to call from many threads at once.
class AuthorizedAPI {
public:
    struct Limits {
        static constexpr double requestTimeout = 60;
        static constexpr int rateLimitRetries = 3;
        static constexpr double maxJitterSeconds = 0.5;
    };

    // Waits between rate-limited attempts; the default waits on this thread's
    // cancellation token and throws MailError::cancelled when it stops.
    using Sleeper = std::function<void(std::chrono::nanoseconds)>;
    // Seconds of extra wait, uniform over [0, maxJitterSeconds].
    using Jitter = std::function<double()>;

    struct Options {
        const SecureHTTP* http = nullptr; // the shared session when null
        Sleeper sleeper;
        Jitter jitter;
    };

    struct Call {
        Call() = default;
        explicit Call(std::string path, std::string method = "GET",
                      std::vector<URLQueryItem> query = {})
            : path(std::move(path)), method(std::move(method)), query(std::move(query)) {}

        std::string path; // relative to base, or an absolute https URL on base's origin
        std::string method = "GET";
        std::vector<URLQueryItem> query;
        const Json* json = nullptr; // sent as application/json; wins over body
        std::optional<std::string> body;
        std::optional<std::string> contentType; // of body; application/octet-stream when absent
        HTTPHeaders headers;
    };

    AuthorizedAPI(URL base, std::shared_ptr<TokenManager> tokens);
    AuthorizedAPI(URL base, std::shared_ptr<TokenManager> tokens, Options options);

    const URL& base() const { return base_; }
    const std::shared_ptr<TokenManager>& tokens() const { return tokens_; }

    // The body of a 2xx answer. Throws MailError (protocolError for a path
    // that does not make a URL on base's origin, before any token is fetched;
    // notSignedIn, rateLimited, http) or the network's errors.
    std::string request(const Call& call) const;

    // The URL a call goes to.
    URL url(const Call& call) const;

private:
    std::string send(const URL& url, const Call& call, const std::string& token) const;
    bool sameOrigin(const URL& url) const;

    URL base_;
    std::shared_ptr<TokenManager> tokens_;
    const SecureHTTP* http_;
    Sleeper sleeper_;
    Jitter jitter_;
};

} // namespace qp
