/*
 * Controls a Python proxy process over its pipes in strict request and answer steps: each command
 * writes one line and reads back one JSON line carrying the current number of held connections.
 * readLine() buffers in pending_, so bytes read past one line are kept for the next call. The
 * constructor reads the first line as the peer's readiness report, which holds its port.
 */
#include "support/HangingProxy.hpp"

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

namespace qp::test {

HangingProxy::HangingProxy(int upstreamPort) {
    const auto configPath = dir_.path() / "config.json";
    {
        std::ofstream out(configPath);
        out << nlohmann::json{{"upstream", upstreamPort}}.dump();
        if (!out) {
            throw std::runtime_error("hanging proxy: cannot write its configuration");
        }
    }
    peer_ = startPythonPeer("hanging_proxy.py", configPath, "hanging proxy");
    // An empty line from an ended peer parses as a discarded value and fails the check below.
    const auto ready = nlohmann::json::parse(readLine(), nullptr, false);
    if (!ready.is_object() || !ready.contains("port")) {
        endPythonPeer(peer_);
        close(peer_.fromChild);
        throw std::runtime_error("hanging proxy did not start");
    }
    port_ = ready["port"].get<int>();
}

HangingProxy::~HangingProxy() {
    endPythonPeer(peer_);
    close(peer_.fromChild);
}

void HangingProxy::hang() {
    command("hang");
}

void HangingProxy::release() {
    command("release");
}

int HangingProxy::held() {
    return command("count");
}

int HangingProxy::command(const std::string& line) {
    const std::string text = line + "\n";
    std::size_t written = 0;
    // Loops because write may take only part of the line or be interrupted.
    while (written < text.size()) {
        const ssize_t put = write(peer_.toChild, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            throw std::runtime_error("hanging proxy went away");
        }
        written += static_cast<std::size_t>(put);
    }
    const auto answer = nlohmann::json::parse(readLine(), nullptr, false);
    if (!answer.is_object() || !answer.contains("held")) {
        throw std::runtime_error("hanging proxy did not answer " + line);
    }
    // Every command answers with "held", not just count, so hang() and release() also consume
    // their reply and keep the next read in step.
    return answer["held"].get<int>();
}

std::string HangingProxy::readLine() {
    char chunk[4096];
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        const ssize_t got = read(peer_.fromChild, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // End of output or a read error gives an empty line; buffered bytes without a newline
            // stay in pending_.
            return {};
        }
        pending_.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace qp::test
