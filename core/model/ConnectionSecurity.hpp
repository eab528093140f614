#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qp {

// How one IMAP or SMTP connection is secured: TLS from the first byte, or a
// plain connection upgraded with the protocol's STARTTLS command.
enum class ConnectionSecurity { tls, startTLS };

namespace connectionSecurity {
// The order of the setup form's pickers.
inline constexpr std::array<ConnectionSecurity, 2> allCases{ConnectionSecurity::tls,
                                                            ConnectionSecurity::startTLS};
std::optional<ConnectionSecurity> fromRaw(std::string_view raw);
std::string rawValue(ConnectionSecurity security);
std::string title(ConnectionSecurity security);
} // namespace connectionSecurity

} // namespace qp
