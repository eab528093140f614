#pragma once

#include "auth/OAuthConfig.hpp"
#include "auth/PKCE.hpp"
#include "model/TokenSet.hpp"
#include "net/SecureHTTP.hpp"
#include "util/URL.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qp {

// The OAuth 2.0 authorization-code flow with PKCE for one provider: the
// authorization URL, the code in the redirect, the code exchange and refresh.
// Holds no state beyond its config; safe to use from any thread.
class OAuthClient {
public:
    struct Limits {
        // Seconds without progress before a token request fails.
        static constexpr double tokenRequestTimeout = 60;
        // Lifetime assumed when the token endpoint names none.
        static constexpr double defaultExpiresIn = 3600;
        // A named lifetime is clamped to [0, one year]: a negative one would
        // refresh on every call, a huge one never.
        static constexpr double maxExpiresIn = 365.0 * 24 * 3600;
    };

    // Token requests go through `http` (the process-wide session unless a test
    // hands in its own); it must outlive the client.
    explicit OAuthClient(OAuthConfig config, const SecureHTTP& http = SecureHTTP::shared())
        : config_(std::move(config)), http_(&http) {}

    const OAuthConfig& config() const { return config_; }

    // The authorization endpoint with the request's query (RFC 6749 4.1.1,
    // RFC 7636 4.3). An empty login hint is sent as an empty value.
    URL authorizationURL(const PKCE& pkce,
                         const std::optional<std::string>& loginHint = std::nullopt) const;

    // The code from the redirect. Throws MailError: authFailed for a foreign
    // redirect, a state mismatch, a provider error or no code; cancelled when
    // the user denied access.
    std::string authorizationCode(std::string_view callbackURL, const PKCE& pkce) const;

    // The authorization-code grant (RFC 6749 4.1.3).
    TokenSet exchange(const std::string& code, const PKCE& pkce) const;
    // The refresh-token grant (RFC 6749 section 6). A response without a new
    // refresh token keeps the given one.
    TokenSet refresh(const std::string& refreshToken) const;

    // Posts the form to the token endpoint and reads the answer. Non-2xx:
    // "invalid_grant" is MailError::notSignedIn, other errors authFailed.
    // A 2xx body that is not a token response throws JsonDecodeError.
    TokenSet tokenRequest(const std::map<std::string, std::string>& form,
                          const std::optional<std::string>& previousRefreshToken) const;

private:
    OAuthConfig config_;
    const SecureHTTP* http_;
};

} // namespace qp
