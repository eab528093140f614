#pragma once

#include "support/PythonPeer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <optional>
#include <string>

namespace qp::test {

// A relay in front of a real IMAP server's plain port that fails on cue
// (tests/peers/imap_relay.py under /usr/bin/python3): TLS from the first byte
// on an ephemeral loopback port with a certificate of `certificates`' CA. The
// process ends with the object.
class IMAPRelay {
public:
    IMAPRelay(const TestCertificates& certificates, int upstreamPlainPort);
    ~IMAPRelay();
    IMAPRelay(const IMAPRelay&) = delete;
    IMAPRelay& operator=(const IMAPRelay&) = delete;

    int port() const { return port_; }

    // Relays (again) on the same port.
    void forward();
    // Connections are refused and the relayed ones cut: the server is away.
    void refuse();
    // The next client command holding `words` (any letter case) reaches the
    // server and runs, but its answer is swallowed, the connection cut and
    // further connections refused.
    void dropAnswerTo(const std::string& words);
    // Whether that has happened (reads what the relay reported, never waits).
    bool dropped();

private:
    void command(const std::string& text);
    // The next line the relay wrote; none when nothing is ready and `wait` is
    // false.
    std::optional<std::string> readLine(bool wait);

    TempDir dir_;
    PythonPeer peer_;
    std::string pending_;
    int port_ = 0;
    bool dropped_ = false;
};

} // namespace qp::test
