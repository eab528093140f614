/*
 * Serializes an Account to and from a JSON object and picks the label it is shown by. toJson
 * writes the UUID as text and the provider as its raw value, and it leaves absent optional fields
 * out. fromJson reads the same keys back and throws JsonDecodeError for a record it cannot use.
 */
#include "model/Account.hpp"

#include "util/Json.hpp"
#include "util/UnicodeText.hpp"

namespace qp {

Account::Account(UUID id, ProviderKind provider, std::string email,
                 std::optional<std::string> displayName, std::optional<ServerSettings> server)
    : id(id), provider(provider), email(std::move(email)), displayName(std::move(displayName)),
      server(std::move(server)) {}

std::string Account::label() const {
    if (nickname) {
        // A nickname made only of whitespace falls back to the address.
        std::string trimmed = text::trimWhitespaceAndNewlines(*nickname);
        if (!trimmed.empty()) {
            return trimmed;
        }
    }
    return email;
}

Json Account::toJson() const {
    Json json = Json::object();
    json["id"] = id.text();
    json["provider"] = providerKind::rawValue(provider);
    json["email"] = email;
    if (displayName) {
        json["displayName"] = *displayName;
    }
    if (nickname) {
        json["nickname"] = *nickname;
    }
    if (server) {
        json["server"] = server->toJson();
    }
    return json;
}

Account Account::fromJson(const Json& json) {
    json::requireObject(json, "account");
    Account account;
    const auto id = UUID::fromString(json::requireString(json, "id"));
    if (!id) {
        // An id or provider that is present but not recognized throws with its own message;
        // AccountStore::decode then skips this record.
        throw JsonDecodeError("The data couldn’t be read: \"id\" is not a UUID.");
    }
    account.id = *id;
    const auto provider = providerKind::fromRaw(json::requireString(json, "provider"));
    if (!provider) {
        throw JsonDecodeError("The data couldn’t be read: \"provider\" is not a known kind.");
    }
    account.provider = *provider;
    account.email = json::requireString(json, "email");
    // Missing optional keys leave these fields absent, which matches what toJson omits.
    account.displayName = json::optionalString(json, "displayName");
    account.nickname = json::optionalString(json, "nickname");
    if (const Json* server = json::optionalValue(json, "server")) {
        account.server = ServerSettings::fromJson(*server);
    }
    return account;
}

} // namespace qp
