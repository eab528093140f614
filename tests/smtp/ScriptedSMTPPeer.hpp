#pragma once

#include "support/TestCertificates.hpp"
#include "transport/LoopbackPeer.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qp::test {

// An SMTP server that says exactly what a test scripts, for answers no real
// server gives. The script runs on the peer's thread; every line the client
// sends is recorded (without its CR LF).
class ScriptedSMTPPeer {
public:
    class Talk {
    public:
        Talk(LoopbackPeer::Connection& connection, std::vector<std::string>& received)
            : connection_(connection), received_(received) {}

        // The client's next line; none at the end of the stream.
        std::optional<std::string> line() {
            std::string bytes;
            while (!bytes.ends_with("\n")) {
                const std::string byte = connection_.receive(1);
                if (byte.empty()) {
                    return std::nullopt;
                }
                bytes += byte;
            }
            bytes.resize(bytes.size() - (bytes.ends_with("\r\n") ? 2 : 1));
            received_.push_back(bytes);
            return bytes;
        }
        // Reads the client's DATA up to its terminator.
        void data() {
            while (const auto got = line()) {
                if (*got == ".") {
                    return;
                }
            }
        }
        // Raw bytes, as they stand.
        void send(const std::string& bytes) { connection_.send(bytes); }
        void reply(const std::string& text) { connection_.send(text + "\r\n"); }
        bool startTLS() { return connection_.startTLS(); }
        // Waits until the client has closed the connection.
        void drain() {
            while (line()) {
            }
        }

        // Implicit TLS, the greeting and an EHLO answered with these lines.
        void open(const std::vector<std::string>& ehlo) {
            startTLS();
            reply("220 scripted.test ESMTP");
            line();
            for (std::size_t i = 0; i < ehlo.size(); ++i) {
                reply("250" + std::string(i + 1 < ehlo.size() ? "-" : " ") + ehlo[i]);
            }
        }

    private:
        LoopbackPeer::Connection& connection_;
        std::vector<std::string>& received_;
    };

    ScriptedSMTPPeer(const TestCertificates& certificates, std::function<void(Talk&)> script)
        : peer_(
              std::in_place,
              [this, script = std::move(script)](LoopbackPeer::Connection& connection) {
                  Talk talk(connection, received_);
                  script(talk);
              },
              certificates.server().certificate.string(), certificates.server().key.string()) {}

    int port() const { return peer_->port(); }

    // Waits for the script to end and returns what the client sent.
    const std::vector<std::string>& received() {
        peer_.reset();
        return received_;
    }

private:
    std::vector<std::string> received_;
    std::optional<LoopbackPeer> peer_;
};

} // namespace qp::test
