/*
 * Maps ConnectionSecurity to and from its stored string and to its picker title. fromRaw matches
 * exactly and case-sensitively, and rawValue and title treat any value other than tls as startTLS.
 */
#include "model/ConnectionSecurity.hpp"

namespace qp::connectionSecurity {

std::optional<ConnectionSecurity> fromRaw(std::string_view raw) {
    if (raw == "tls") {
        return ConnectionSecurity::tls;
    }
    if (raw == "startTLS") {
        return ConnectionSecurity::startTLS;
    }
    return std::nullopt;
}

std::string rawValue(ConnectionSecurity security) {
    return security == ConnectionSecurity::tls ? "tls" : "startTLS";
}

std::string title(ConnectionSecurity security) {
    return security == ConnectionSecurity::tls ? "SSL/TLS" : "STARTTLS";
}

} // namespace qp::connectionSecurity
