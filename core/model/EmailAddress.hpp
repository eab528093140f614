#pragma once

#include "util/Hashing.hpp"
#include "util/JsonFwd.hpp"

#include <optional>
#include <string>

namespace qp {

// A mailbox address with an optional display name.
struct EmailAddress {
    std::optional<std::string> name;
    std::string address;

    EmailAddress() = default;
    // Trims white space and line breaks from both; an empty name is stored as absent.
    EmailAddress(std::optional<std::string> name, std::string address);

    // "Name <address>", or the bare address; the name is not quoted.
    std::string fullDisplay() const;
    // The name, else the first non-empty piece of the address split at "@".
    std::string shortDisplay() const;
    // The form written into address lines that the user may edit and send again:
    // like fullDisplay, but a name holding a character that would end or split the
    // address or vanish as a comment ("," "<" ">" "\"" "@" ";" ":" "\\" "(" ")")
    // is quoted, so it parses back
    // to the same address.
    std::string editableDisplay() const;

    // {"name"?, "address"}; decoding keeps the strings exactly as stored.
    Json toJson() const;
    static EmailAddress fromJson(const Json& json);

    friend bool operator==(const EmailAddress&, const EmailAddress&) = default;
};

} // namespace qp

template <> struct std::hash<qp::EmailAddress> {
    std::size_t operator()(const qp::EmailAddress& a) const noexcept {
        return qp::hashing::of(a.name, a.address);
    }
};
