#pragma once

#include "model/TokenSet.hpp"
#include "util/JsonFwd.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace qp {

// What the secret store keeps for one account: OAuth tokens or a password.
class Credential {
public:
    enum class Kind { oauth, password };

    static Credential oauth(TokenSet tokens) { return Credential(std::move(tokens)); }
    static Credential password(std::string password) { return Credential(std::move(password)); }

    Kind kind() const { return payload_.index() == 0 ? Kind::oauth : Kind::password; }
    // The payload of the matching case, or nullptr for the other case.
    const TokenSet* asOAuth() const { return std::get_if<TokenSet>(&payload_); }
    const std::string* asPassword() const { return std::get_if<std::string>(&payload_); }

    // {"oauth":{"_0":<TokenSet>}} or {"password":{"_0":"<text>"}}.
    Json toJson() const;
    // Of the object's keys only "oauth" and "password" count; exactly one must be
    // present. Throws JsonDecodeError, whose text never quotes a value.
    static Credential fromJson(const Json& value);

    // The UTF-8 JSON text the system keyring holds. Throws JsonDecodeError when a
    // text is not UTF-8 (without quoting it).
    std::string jsonText() const;
    static Credential fromJsonText(std::string_view text);

    friend bool operator==(const Credential&, const Credential&) = default;

private:
    explicit Credential(TokenSet tokens) : payload_(std::move(tokens)) {}
    explicit Credential(std::string password) : payload_(std::move(password)) {}

    std::variant<TokenSet, std::string> payload_;
};

} // namespace qp
