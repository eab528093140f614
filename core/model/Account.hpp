#pragma once

#include "model/ProviderKind.hpp"
#include "model/ServerSettings.hpp"
#include "util/Hashing.hpp"
#include "util/JsonFwd.hpp"
#include "util/UUID.hpp"

#include <optional>
#include <string>

namespace qp {

// One configured account. Identified by `id`; equality compares every field.
struct Account {
    UUID id;
    ProviderKind provider = ProviderKind::imap;
    std::string email;
    std::optional<std::string> displayName;
    std::optional<std::string> nickname;
    std::optional<ServerSettings> server; // accounts served over IMAP and SMTP

    Account() = default;
    // The nickname starts absent.
    Account(UUID id, ProviderKind provider, std::string email,
            std::optional<std::string> displayName, std::optional<ServerSettings> server);

    // The trimmed nickname, else the address as stored.
    std::string label() const;

    Json toJson() const;
    // Unknown keys are ignored; throws JsonDecodeError for a bad record.
    static Account fromJson(const Json& json);

    friend bool operator==(const Account&, const Account&) = default;
};

} // namespace qp

template <> struct std::hash<qp::Account> {
    std::size_t operator()(const qp::Account& a) const noexcept {
        return qp::hashing::of(a.id, a.provider, a.email, a.displayName, a.nickname, a.server);
    }
};
