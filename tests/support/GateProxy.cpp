/*
 * Drives a Python proxy process. The constructor writes the target port to a JSON config, starts
 * the peer and a reader thread, and waits for the peer's "ready" event to learn the listening
 * port. readEvents() turns each newline-ended JSON event into counters and the current mode under
 * lock_, notifying changed_. set() writes a mode name to the peer, and waitUntil() blocks on
 * changed_ until the matching "mode" event arrives. When the peer's output ends, ended_ is set so
 * every wait returns at once instead of running out its 60 s.
 */
#include "support/GateProxy.hpp"

#include <cerrno>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

namespace qp::test {

namespace {

const char* modeName(GateProxy::Mode mode) {
    switch (mode) {
    case GateProxy::Mode::refuse:
        return "refuse";
    case GateProxy::Mode::hang:
        return "hang";
    case GateProxy::Mode::forward:
        // Forward falls out of the switch to the shared return below, as would any value outside
        // the enum.
        break;
    }
    return "forward";
}

} // namespace

GateProxy::GateProxy(int target) {
    const auto configPath = dir_.path() / "config.json";
    {
        std::ofstream out(configPath);
        out << nlohmann::json{{"target", target}}.dump();
        if (!out) {
            throw std::runtime_error("gate proxy: cannot write its configuration");
        }
    }
    peer_ = startPythonPeer("gate_proxy.py", configPath, "gate proxy");
    reader_ = std::thread([this] { readEvents(); });
    // Fails when no "ready" event with a port arrives within 60 s, or when the peer's output ends
    // first. The peer is ended so the reader sees end of output and can be joined before the
    // throw.
    if (!waitUntil([this] { return port_ != 0; })) {
        endPythonPeer(peer_);
        reader_.join();
        throw std::runtime_error("gate proxy did not start");
    }
}

GateProxy::~GateProxy() {
    endPythonPeer(peer_);
    if (reader_.joinable()) {
        reader_.join();
    }
    if (peer_.fromChild >= 0) {
        close(peer_.fromChild);
    }
}

void GateProxy::set(Mode mode) {
    const std::string name = modeName(mode);
    {
        const std::lock_guard hold(lock_);
        // Cleared so the wait below needs a fresh "mode" event; otherwise setting the current mode
        // again would return before the peer acted.
        mode_.clear();
    }
    {
        const std::lock_guard hold(lock_);
        // Drop counts restart with each mode, so waitForDropped() sees only drops after this call.
        droppedToServer_ = 0;
        droppedToClient_ = 0;
    }
    const std::string line = name + "\n";
    if (write(peer_.toChild, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("gate proxy: cannot write to it");
    }
    if (!waitUntil([&] { return mode_ == name; })) {
        throw std::runtime_error("gate proxy: no answer to " + name);
    }
}

int GateProxy::accepted() {
    const std::lock_guard hold(lock_);
    return accepted_;
}

bool GateProxy::waitForAccepted(int count) {
    return waitUntil([&] { return accepted_ >= count; });
}

bool GateProxy::waitForDropped(const std::string& to) {
    return waitUntil([&] { return (to == "server" ? droppedToServer_ : droppedToClient_) > 0; });
}

template <typename Ready> bool GateProxy::waitUntil(Ready ready) {
    std::unique_lock hold(lock_);
    // The predicate runs under lock_, which the reader also takes before changing state, so it
    // sees each update whole.
    changed_.wait_for(hold, std::chrono::seconds(60), [&] { return ready() || ended_; });
    // Checked again after the wait, so a timeout or the peer's end gives false unless the
    // condition does hold.
    return ready();
}

void GateProxy::readEvents() {
    std::string pending;
    char chunk[4096];
    for (;;) {
        const ssize_t got = read(peer_.fromChild, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        // Bytes are buffered until a newline, so an event split across reads is parsed only once
        // it is complete; a trailing partial line is dropped when output ends.
        pending.append(chunk, static_cast<std::size_t>(got));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            // Parses without throwing; a malformed line gives a discarded value, which the object
            // check below skips.
            const auto event = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
            pending.erase(0, end + 1);
            if (!event.is_object() || !event.contains("event")) {
                continue;
            }
            const std::lock_guard hold(lock_);
            const auto kind = event.value("event", std::string());
            if (kind == "ready") {
                port_ = event.value("port", 0);
            } else if (kind == "accepted") {
                ++accepted_;
            } else if (kind == "dropped") {
                // Any "to" other than "server", a missing one included, counts as a drop toward
                // the client.
                ++(event.value("to", std::string()) == "server" ? droppedToServer_
                                                                : droppedToClient_);
            } else if (kind == "mode") {
                mode_ = event.value("mode", std::string());
            }
            changed_.notify_all();
        }
    }
    const std::lock_guard hold(lock_);
    // Set on end of output or on a read error, so pending waits stop early.
    ended_ = true;
    changed_.notify_all();
}

} // namespace qp::test
