/*
 * Runs the Python proxy, with an optional TLS certificate and key, and keeps its state in step
 * through a reader thread. That thread applies each event to counters under lock_ and signals
 * changed_. Commands are numbered: command() sends one line under writing_, then waits until the
 * count of "done" events reaches its number, so callers on several threads each wait for their own
 * answer. When the event stream ends, ended_ makes every waitUntil() return at once with whatever
 * its condition says.
 */
#include "support/LoopbackProxy.hpp"

#include <cerrno>
#include <chrono>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <unistd.h>

namespace qp::test {

namespace {

const char* modeName(LoopbackProxy::Mode mode) {
    switch (mode) {
    case LoopbackProxy::Mode::refuse:
        return "refuse";
    case LoopbackProxy::Mode::hang:
        return "hang";
    case LoopbackProxy::Mode::hold:
        return "hold";
    case LoopbackProxy::Mode::forward:
        // Forward falls out of the switch to the shared return, as would a value outside the enum.
        break;
    }
    return "forward";
}

} // namespace

LoopbackProxy::LoopbackProxy(int target, const TestCertificates* tls) {
    nlohmann::json config{{"target", target}};
    // Without certificates, the config carries only the target port.
    if (tls != nullptr) {
        config["certificate"] = tls->server().certificate.string();
        config["key"] = tls->server().key.string();
    }
    peer_ = startPythonPeer("proxy.py", writePeerConfig(dir_.path(), config, "loopback proxy"),
                            "loopback proxy");
    reader_ = std::thread([this] {
        readPeerEvents(peer_.fromChild, [this](const nlohmann::json& event) {
            const auto kind = event.value("event", std::string());
            const std::lock_guard hold(lock_);
            if (kind == "ready") {
                port_ = event.value("port", 0);
            } else if (kind == "done") {
                ++done_;
            } else if (kind == "accepted") {
                ++accepted_;
            } else if (kind == "held") {
                // held_ takes the count the proxy reports rather than an increment, so it can go
                // down as well as up.
                held_ = event.value("count", 0);
            } else if (kind == "dropped") {
                ++(event.value("to", std::string()) == "server" ? droppedToServer_
                                                                : droppedToClient_);
            } else if (kind == "answer-dropped") {
                answerDropped_ = true;
            }
            changed_.notify_all();
        });
        const std::lock_guard hold(lock_);
        ended_ = true;
        changed_.notify_all();
    });
    // Waits up to 60 s for the "ready" event. On failure the peer is ended so the reader thread
    // sees end of output and can be joined before the pipe is closed.
    if (!waitUntil([this] { return port_ != 0; })) {
        endPythonPeer(peer_);
        reader_.join();
        close(peer_.fromChild);
        throw std::runtime_error("loopback proxy did not start");
    }
}

LoopbackProxy::~LoopbackProxy() {
    endPythonPeer(peer_);
    if (reader_.joinable()) {
        reader_.join();
    }
    if (peer_.fromChild >= 0) {
        close(peer_.fromChild);
    }
}

void LoopbackProxy::set(Mode mode) {
    {
        const std::lock_guard hold(lock_);
        // Cleared before the mode is sent, so waitForDropped() counts only drops that follow this
        // call.
        droppedToServer_ = 0;
        droppedToClient_ = 0;
    }
    command(modeName(mode));
}

void LoopbackProxy::dropAnswerTo(const std::string& words) {
    {
        const std::lock_guard hold(lock_);
        // Reset before the drop is armed, so answerDropped() reports only this request.
        answerDropped_ = false;
    }
    command("drop " + words);
}

bool LoopbackProxy::answerDropped() {
    const std::lock_guard hold(lock_);
    return answerDropped_;
}

int LoopbackProxy::accepted() {
    const std::lock_guard hold(lock_);
    return accepted_;
}

int LoopbackProxy::held() {
    // What the proxy said before it answers a command has been read by then.
    command("sync");
    const std::lock_guard hold(lock_);
    return held_;
}

bool LoopbackProxy::waitForAccepted(int count) {
    return waitUntil([&] { return accepted_ >= count; });
}

bool LoopbackProxy::waitForHeld(int count) {
    return waitUntil([&] { return held_ >= count; });
}

bool LoopbackProxy::waitForDropped(Toward to) {
    return waitUntil(
        [&] { return (to == Toward::server ? droppedToServer_ : droppedToClient_) > 0; });
}

void LoopbackProxy::command(const std::string& text) {
    const std::string line = text + "\n";
    int answer = 0;
    {
        // One writer at a time, so the answers come in the order sent.
        const std::lock_guard writing(writing_);
        // The nth command written gets number n; since the proxy answers in order, its answer is
        // the nth "done" event.
        answer = ++sent_;
        std::size_t written = 0;
        while (written < line.size()) {
            const ssize_t put = write(peer_.toChild, line.data() + written, line.size() - written);
            if (put < 0 && errno == EINTR) {
                continue;
            }
            if (put <= 0) {
                throw std::runtime_error("loopback proxy went away");
            }
            written += static_cast<std::size_t>(put);
        }
    }
    // Gives up after 60 s or when the peer's output ends; either way, without its answer the call
    // throws.
    if (!waitUntil([&] { return done_ >= answer; })) {
        throw std::runtime_error("loopback proxy: no answer to " + text);
    }
}

template <typename Ready> bool LoopbackProxy::waitUntil(Ready ready) {
    std::unique_lock hold(lock_);
    // Returning on ended_ keeps waits from running out the full 60 s after the peer has gone.
    changed_.wait_for(hold, std::chrono::seconds(60), [&] { return ready() || ended_; });
    // Rechecked after the wait, so a timeout or an ended peer gives false unless the condition
    // holds.
    return ready();
}

} // namespace qp::test
