#pragma once

#include "model/ConnectionSecurity.hpp"
#include "util/Hashing.hpp"
#include "util/JsonFwd.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace qp {

// The IMAP and SMTP settings of one account. Checks nothing: the setup form and
// the connections decide what is usable.
struct ServerSettings {
    std::string username;
    std::string imapHost;
    std::int64_t imapPort = 0;
    ConnectionSecurity imapSecurity = ConnectionSecurity::tls;
    std::string smtpHost;
    std::int64_t smtpPort = 0;
    ConnectionSecurity smtpSecurity = ConnectionSecurity::tls;

    // The preset of Microsoft accounts for a login name.
    static ServerSettings outlook(std::string username);
    // Settings guessed from the address's mail domain; never fails.
    static ServerSettings suggested(std::string_view address);

    Json toJson() const;
    // Throws JsonDecodeError when a key is missing or of the wrong type.
    static ServerSettings fromJson(const Json& json);

    friend bool operator==(const ServerSettings&, const ServerSettings&) = default;
};

} // namespace qp

template <> struct std::hash<qp::ServerSettings> {
    std::size_t operator()(const qp::ServerSettings& s) const noexcept {
        return qp::hashing::of(s.username, s.imapHost, s.imapPort, s.imapSecurity, s.smtpHost,
                               s.smtpPort, s.smtpSecurity);
    }
};
