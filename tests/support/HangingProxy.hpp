#pragma once

#include "support/PythonPeer.hpp"
#include "support/TempDir.hpp"

#include <string>

namespace qp::test {

// A loopback TCP proxy in front of a real server (tests/peers/hanging_proxy.py
// under /usr/bin/python3) that can make the server hang: while hanging, it
// accepts connections and never answers them; released, it relays them to the
// server from where they stand, so a client that waited gets its answer late.
// The process, and every connection, ends with the object.
class HangingProxy {
public:
    explicit HangingProxy(int upstreamPort);
    ~HangingProxy();
    HangingProxy(const HangingProxy&) = delete;
    HangingProxy& operator=(const HangingProxy&) = delete;

    int port() const { return port_; }

    // Connections accepted from now on are held unanswered.
    void hang();
    // Held connections, and later ones, are relayed to the server.
    void release();
    // How many connections are held unanswered right now.
    int held();

private:
    int command(const std::string& line);
    std::string readLine();

    TempDir dir_;
    PythonPeer peer_;
    std::string pending_;
    int port_ = 0;
};

} // namespace qp::test
