#pragma once

#include "util/Date.hpp"
#include "util/JsonFwd.hpp"

#include <optional>
#include <string>

namespace qp {

// One account's OAuth tokens.
struct TokenSet {
    std::string accessToken;
    std::optional<std::string> refreshToken;
    // When the access token stops being valid.
    Date expiresAt;
    // The OpenID Connect ID token (a JWT), when the provider sent one.
    std::optional<std::string> idToken;

    // True exactly when `at` plus `leeway` seconds lies strictly before expiresAt.
    bool isValid(Date at, double leeway) const;

    // The members of the ID token's payload, or an empty object when there is no
    // ID token or its payload is not a base64url JSON object. The signature is
    // not checked: the claims only name the account, they grant nothing.
    Json idClaims() const;

    // The stored form: "accessToken", "refreshToken" (left out when absent),
    // "expiresAt" (seconds since 2001-01-01 UTC), "idToken" (left out when absent).
    Json toJson() const;
    // Requires "accessToken" and "expiresAt"; a null optional counts as absent.
    // Throws JsonDecodeError.
    static TokenSet fromJson(const Json& value);

    friend bool operator==(const TokenSet&, const TokenSet&) = default;
};

} // namespace qp
