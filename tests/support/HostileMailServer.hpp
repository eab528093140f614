#pragma once

#include "support/PythonPeer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qp::test {

// A mail server that answers badly on purpose (tests/peers/hostile_mail_server.py
// under /usr/bin/python3): one connection on an ephemeral loopback port, TLS
// from the first byte with a certificate of `certificates`' CA, playing a
// script of steps. The process ends with the object.
class HostileMailServer {
public:
    struct Step {
        enum class Kind { send, receive, flood, trickle };
        Kind kind;
        std::string text;      // send, flood, trickle
        std::size_t count = 0; // receive: lines; flood: bytes in all
        double every = 0;      // trickle: seconds between bytes

        static Step send(std::string text) { return {Kind::send, std::move(text)}; }
        static Step receive(std::size_t lines = 1) { return {Kind::receive, {}, lines}; }
        static Step flood(std::string unit, std::size_t bytes) {
            return {Kind::flood, std::move(unit), bytes};
        }
        static Step trickle(std::string text, double every) {
            return {Kind::trickle, std::move(text), 0, every};
        }
    };

    HostileMailServer(const TestCertificates& certificates, const std::vector<Step>& steps);
    ~HostileMailServer();
    HostileMailServer(const HostileMailServer&) = delete;
    HostileMailServer& operator=(const HostileMailServer&) = delete;

    int port() const { return port_; }

    // After the client has hung up: the lines the server read.
    std::vector<std::string> received();

private:
    std::string readLine();

    TempDir dir_;
    PythonPeer peer_;
    std::string pending_;
    int port_ = 0;
};

} // namespace qp::test
