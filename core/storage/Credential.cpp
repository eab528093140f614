/*
 * Converts a Credential to and from tagged JSON. One outer key names the case, and the payload
 * sits under "_0" inside it. The text forms wrap this with a JSON dump and parse, and a dump
 * failure is replaced by a message that quotes nothing.
 */
#include "storage/Credential.hpp"

#include "util/Json.hpp"

namespace qp {

namespace {

constexpr std::string_view payloadKey = "_0";

} // namespace

Json Credential::toJson() const {
    Json payload = Json::object();
    Json object = Json::object();
    if (const auto* tokens = asOAuth()) {
        payload[payloadKey] = tokens->toJson();
        object["oauth"] = std::move(payload);
    } else {
        // The dereference holds because the variant has only two cases, so a Credential with no
        // TokenSet holds a string.
        payload[payloadKey] = *asPassword();
        object["password"] = std::move(payload);
    }
    return object;
}

Credential Credential::fromJson(const Json& value) {
    json::requireObject(value, "Credential");
    const bool hasOAuth = value.contains("oauth");
    const bool hasPassword = value.contains("password");
    // Both present and both absent are rejected alike, for example {} or {"oauth":…,"password":…};
    // keys other than these two are not checked.
    if (hasOAuth == hasPassword) {
        throw JsonDecodeError("Invalid number of keys found, expected one.");
    }
    if (hasOAuth) {
        const Json& payload = json::requireObject(value.at("oauth"), "oauth");
        return oauth(TokenSet::fromJson(json::require(payload, payloadKey)));
    }
    const Json& payload = json::requireObject(value.at("password"), "password");
    return password(json::requireString(payload, payloadKey));
}

std::string Credential::jsonText() const {
    try {
        return toJson().dump();
    } catch (const Json::exception&) {
        // nlohmann's message would name the offending byte of the secret.
        throw JsonDecodeError("The credential couldn’t be written because it isn’t valid UTF-8.");
    }
}

Credential Credential::fromJsonText(std::string_view text) {
    return fromJson(json::parse(text));
}

} // namespace qp
