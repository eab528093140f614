/*
 * Implements the token set's expiry check, the reading of the ID token's payload, and the JSON
 * round trip in which toJson writes exactly the keys that fromJson reads back.
 */
#include "model/TokenSet.hpp"

#include "util/AsciiText.hpp"
#include "util/Base64.hpp"
#include "util/Json.hpp"

#include <vector>

namespace qp {

bool TokenSet::isValid(Date at, double leeway) const {
    // Leeway moves the check forward: at 100 with leeway 30 and expiry 120, 130 is not before 120,
    // so the token already counts as invalid.
    return at.addingSeconds(leeway) < expiresAt;
}

Json TokenSet::idClaims() const {
    Json empty = Json::object();
    if (!idToken) {
        return empty;
    }
    // The payload is the second dot-separated piece; with fewer than two pieces there is nothing
    // to decode.
    const std::vector<std::string_view> pieces = text::splitSkippingEmpty(*idToken, '.');
    if (pieces.size() < 2) {
        return empty;
    }
    const auto bytes = base64::decodeURL(pieces[1]);
    if (!bytes) {
        return empty;
    }
    try {
        Json claims = json::parse(*bytes);
        // A payload that parses to an array or a scalar also gives the empty object, so callers
        // can always look members up.
        return claims.is_object() ? claims : empty;
    } catch (const JsonDecodeError&) {
        return empty;
    }
}

Json TokenSet::toJson() const {
    Json object = Json::object();
    object["accessToken"] = accessToken;
    if (refreshToken) {
        object["refreshToken"] = *refreshToken;
    }
    object["expiresAt"] = expiresAt.secondsSinceReference;
    if (idToken) {
        object["idToken"] = *idToken;
    }
    return object;
}

TokenSet TokenSet::fromJson(const Json& value) {
    json::requireObject(value, "TokenSet");
    TokenSet tokens;
    tokens.accessToken = json::requireString(value, "accessToken");
    tokens.refreshToken = json::optionalString(value, "refreshToken");
    tokens.expiresAt = Date{json::requireDouble(value, "expiresAt")};
    tokens.idToken = json::optionalString(value, "idToken");
    return tokens;
}

} // namespace qp
