/*
 * Starts the Python IMAP relay with a JSON config of certificate, key and upstream port, and reads
 * its port from the first line it prints. Commands are written one line at a time. The relay
 * answers each with a line whose "done" holds the command, and may put drop reports in between,
 * which command() and dropped() both fold into dropped_. readLine() shares pending_ between
 * blocking and non-blocking reads, so no line is lost between them.
 */
#include "support/IMAPRelay.hpp"

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace qp::test {

IMAPRelay::IMAPRelay(const TestCertificates& certificates, int upstreamPlainPort) {
    const auto configPath = dir_.path() / "config.json";
    {
        std::ofstream out(configPath);
        out << nlohmann::json{{"certificate", certificates.server().certificate.string()},
                              {"key", certificates.server().key.string()},
                              {"upstream", upstreamPlainPort}}
                   .dump();
        if (!out) {
            throw std::runtime_error("IMAP relay: cannot write its configuration");
        }
    }
    peer_ = startPythonPeer("imap_relay.py", configPath, "IMAP relay");
    // Blocks for the first line; end of output gives an empty string, which fails the check below.
    const auto ready = nlohmann::json::parse(readLine(true).value_or(""), nullptr, false);
    if (!ready.is_object() || !ready.contains("port")) {
        endPythonPeer(peer_);
        close(peer_.fromChild);
        throw std::runtime_error("IMAP relay did not start");
    }
    port_ = ready["port"].get<int>();
}

IMAPRelay::~IMAPRelay() {
    endPythonPeer(peer_);
    close(peer_.fromChild);
}

void IMAPRelay::forward() {
    command("forward");
}

void IMAPRelay::refuse() {
    command("refuse");
}

void IMAPRelay::dropAnswerTo(const std::string& words) {
    command("drop " + words);
}

bool IMAPRelay::dropped() {
    // Once true, it stays true; until then only lines already available are read, and lines that
    // are not drop reports are discarded.
    while (!dropped_) {
        const auto line = readLine(false);
        if (!line) {
            break;
        }
        const auto event = nlohmann::json::parse(*line, nullptr, false);
        dropped_ = event.is_object() && event.contains("dropped");
    }
    return dropped_;
}

void IMAPRelay::command(const std::string& text) {
    const std::string line = text + "\n";
    if (write(peer_.toChild, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("IMAP relay: cannot write to it");
    }
    // Done once it says so; a drop it reports meanwhile is remembered.
    for (;;) {
        const auto answer = readLine(true);
        if (!answer) {
            throw std::runtime_error("IMAP relay went away");
        }
        const auto event = nlohmann::json::parse(*answer, nullptr, false);
        if (event.is_object() && event.contains("dropped")) {
            dropped_ = true;
        }
        // Matches only the exact text this call sent; a line without "done" takes the empty
        // default and never matches.
        if (event.is_object() && event.value("done", "") == text) {
            return;
        }
    }
}

std::optional<std::string> IMAPRelay::readLine(bool wait) {
    char chunk[4096];
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (!wait) {
            // Zero timeout: poll returns at once, and when nothing is readable the call ends with
            // no line instead of blocking.
            pollfd ready{peer_.fromChild, POLLIN, 0};
            if (poll(&ready, 1, 0) <= 0) {
                return std::nullopt;
            }
        }
        const ssize_t got = read(peer_.fromChild, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // End of output or a read error; command() treats this as the relay having gone away.
            return std::nullopt;
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace qp::test
