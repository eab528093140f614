/*
 * Turns a list of script steps into JSON and writes it, with the server certificate and key, as
 * the peer's configuration. It then starts the Python mail server and reads its port from the
 * first line the server prints. Later lines from the peer go through the same pending_ buffer, and
 * received() consumes the next one as the report of what the server read.
 */
#include "support/HostileMailServer.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

namespace qp::test {

namespace {

// Bytes as the script's Latin-1 text.
std::string latin1(std::string_view bytes) {
    // Each byte becomes one code point from U+0000 to U+00FF encoded as UTF-8, so any byte can
    // travel inside JSON text; 0xE9 becomes 0xC3 0xA9 (0xC0|3, then 0x80|0x29).
    std::string text;
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        if (value < 0x80) {
            text += byte;
        } else {
            text += static_cast<char>(0xC0 | (value >> 6));
            text += static_cast<char>(0x80 | (value & 0x3F));
        }
    }
    return text;
}

} // namespace

HostileMailServer::HostileMailServer(const TestCertificates& certificates,
                                     const std::vector<Step>& steps) {
    nlohmann::json script = nlohmann::json::array();
    for (const auto& step : steps) {
        switch (step.kind) {
        case Step::Kind::send:
            script.push_back({{"send", latin1(step.text)}});
            break;
        case Step::Kind::receive:
            script.push_back({{"receive", step.count}});
            break;
        case Step::Kind::flood:
            // A flood carries its unit text and the total byte count; a trickle carries its text
            // and the seconds between bytes.
            script.push_back({{"flood", latin1(step.text)}, {"bytes", step.count}});
            break;
        case Step::Kind::trickle:
            script.push_back({{"trickle", latin1(step.text)}, {"every", step.every}});
            break;
        }
    }
    const auto configPath =
        writePeerConfig(dir_.path(),
                        {{"certificate", certificates.server().certificate.string()},
                         {"key", certificates.server().key.string()},
                         {"steps", script}},
                        "hostile mail server");
    peer_ = startPythonPeer("hostile_mail_server.py", configPath, "hostile mail server");
    const auto ready = nlohmann::json::parse(readLine(), nullptr, false);
    if (!ready.is_object() || !ready.contains("port")) {
        throw std::runtime_error("hostile mail server did not start");
    }
    port_ = ready["port"].get<int>();
}

HostileMailServer::~HostileMailServer() {
    endPythonPeer(peer_);
    close(peer_.fromChild);
}

std::string HostileMailServer::readLine() {
    // An ended peer gives an empty string, which the callers' parse turns into a non-object.
    return readPeerLine(peer_.fromChild, pending_).value_or("");
}

std::vector<std::string> HostileMailServer::received() {
    const auto report = nlohmann::json::parse(readLine(), nullptr, false);
    std::vector<std::string> lines;
    // A missing or malformed report gives an empty list rather than an error; the read above
    // blocks until the peer prints a line or closes.
    if (report.is_object() && report.contains("received")) {
        for (const auto& line : report["received"]) {
            lines.push_back(line.get<std::string>());
        }
    }
    return lines;
}

} // namespace qp::test
