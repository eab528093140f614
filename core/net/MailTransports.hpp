#pragma once

#include "net/MailTransport.hpp"
#include "net/StreamTransport.hpp"

#include <chrono>
#include <string>

namespace qp {

// The factories of real network connections.
struct MailTransports {
    MailTransports() = delete;

    // Connections whose servers must present a certificate that the system's
    // trust store accepts for the host name (or address) dialled.
    static const MailTransportFactory& network();

    // The same checks against the trust anchors in one PEM file instead of the
    // system's (tests use a CA made at test time), the given pace for each
    // command and the given time a step may go without progress. There is no
    // factory that skips the checks.
    static MailTransportFactory
    trusting(const std::string& caFile, TransferPace::Rule pace = StreamTransport::Limits::pace,
             std::chrono::milliseconds idleTimeout = defaultIdleTimeout);

    static constexpr std::chrono::milliseconds defaultIdleTimeout{
        static_cast<long long>(StreamTransport::Limits::timeout * 1000)};
};

} // namespace qp
