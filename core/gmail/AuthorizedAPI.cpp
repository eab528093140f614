#include "gmail/AuthorizedAPI.hpp"

#include "gmail/Cancellation.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"
#include "util/SecureRandom.hpp"

#include <cmath>
#include <span>

namespace qp {

namespace {

double secureJitter() {
    std::uint64_t bits = 0;
    try {
        secureRandom::fill(std::span(reinterpret_cast<std::uint8_t*>(&bits), sizeof bits));
    } catch (const std::exception&) {
        return 0; // no jitter is still a valid wait
    }
    // 53 random bits over [0, 1], scaled: uniform over the closed range.
    const double unit = static_cast<double>(bits >> 11) / static_cast<double>((1ULL << 53) - 1);
    return unit * AuthorizedAPI::Limits::maxJitterSeconds;
}

} // namespace

AuthorizedAPI::AuthorizedAPI(URL base, std::shared_ptr<TokenManager> tokens)
    : AuthorizedAPI(std::move(base), std::move(tokens), Options{}) {}

AuthorizedAPI::AuthorizedAPI(URL base, std::shared_ptr<TokenManager> tokens, Options options)
    : base_(std::move(base)), tokens_(std::move(tokens)),
      http_(options.http != nullptr ? options.http : &SecureHTTP::shared()),
      sleeper_(options.sleeper ? std::move(options.sleeper) : Sleeper(cancellation::sleep)),
      jitter_(options.jitter ? std::move(options.jitter) : Jitter(secureJitter)) {}

bool AuthorizedAPI::sameOrigin(const URL& url) const {
    // The origin rule of redirects (https, host and port); user info is
    // refused besides, since readers differ on which host such a URL names.
    return !url.userInfo() &&
           SecureHTTP::redirectAllowed(base_.absoluteString(), url.absoluteString());
}

URL AuthorizedAPI::url(const Call& call) const {
    if (call.path.starts_with("https://")) {
        const auto absolute = URL::parse(call.path);
        if (!absolute || !sameOrigin(*absolute)) {
            throw MailError::protocolError("Unexpected host");
        }
        return *absolute;
    }
    auto url = URL::parse(base_.absoluteString() + "/" + call.path);
    if (!url) {
        throw MailError::protocolError("Bad request path");
    }
    if (!call.query.empty()) {
        // Values keep only unreserved characters, so a "+" in a search text
        // goes out as "%2B" and is not read as a space.
        return url->withQueryItems(call.query);
    }
    return *url;
}

std::string AuthorizedAPI::send(const URL& url, const Call& call, const std::string& token) const {
    cancellation::throwIfCancelled();
    HTTPRequest request(url.absoluteString(), call.method);
    request.timeoutSeconds = Limits::requestTimeout;
    request.stop = cancellation::current();
    request.setHeader("Authorization", "Bearer " + token);
    request.setHeader("Accept", "application/json");
    for (const auto& [name, value] : call.headers) {
        request.setHeader(name, value);
    }
    if (call.json != nullptr) {
        request.body = call.json->dump();
        request.setHeader("Content-Type", "application/json");
    } else if (call.body) {
        request.body = *call.body;
        request.setHeader("Content-Type", call.contentType.value_or("application/octet-stream"));
    }
    return http_->checked(request);
}

std::string AuthorizedAPI::request(const Call& call) const {
    const URL target = url(call);
    for (int attempt = 0;; ++attempt) {
        try {
            try {
                return send(target, call, tokens_->accessToken(false));
            } catch (const MailError& error) {
                if (error.kind() != MailError::Kind::notSignedIn) {
                    throw;
                }
            }
            // One forced refresh per attempt; a second rejection is final.
            return send(target, call, tokens_->accessToken(true));
        } catch (const MailError& error) {
            if (error.kind() != MailError::Kind::rateLimited ||
                attempt >= Limits::rateLimitRetries) {
                throw;
            }
        }
        const double seconds = std::ldexp(1.0, attempt) + jitter_();
        sleeper_(std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9)));
    }
}

} // namespace qp
