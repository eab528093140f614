#pragma once

#include "net/MailTransport.hpp"
#include "net/StreamTransport.hpp"

#include <string>

namespace qp {

// The factories of real network connections.
struct MailTransports {
    MailTransports() = delete;

    // Connections whose servers must present a certificate that the system's
    // trust store accepts for the host name (or address) dialled.
    static const MailTransportFactory& network();

    // The same checks against the trust anchors in one PEM file instead of the
    // system's (tests use a CA made at test time), and the given pace for
    // each command. There is no factory that skips the checks.
    static MailTransportFactory trusting(const std::string& caFile,
                                         TransferPace::Rule pace = StreamTransport::Limits::pace);
};

} // namespace qp
