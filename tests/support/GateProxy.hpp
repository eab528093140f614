#pragma once

#include "support/PythonPeer.hpp"
#include "support/TempDir.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qp::test {

// A TCP proxy on an ephemeral loopback port in front of a server on
// 127.0.0.1:target (tests/peers/gate_proxy.py under /usr/bin/python3), which
// the test turns into a server that refuses connections or one that accepts
// them and never answers. Leaving `hang` closes every connection.
// Thread-safe; the process ends with the object.
class GateProxy {
public:
    // forward: both ways; refuse: open connections are closed and new ones
    // reset; hang: new
    // connections get no answer and open ones stop passing bytes.
    enum class Mode { forward, refuse, hang };

    explicit GateProxy(int target);
    ~GateProxy();
    GateProxy(const GateProxy&) = delete;
    GateProxy& operator=(const GateProxy&) = delete;

    int port() const { return port_; }
    // Returns once the proxy acts in the new mode.
    void set(Mode mode);
    // Connections accepted so far, in any mode.
    int accepted();
    // Waits (up to 60 s) until at least `count` connections were accepted.
    bool waitForAccepted(int count);
    // Waits (up to 60 s) until, since the last set(), bytes towards the
    // server ("server") or the client ("client") were dropped.
    bool waitForDropped(const std::string& to);

private:
    void readEvents();
    template <typename Ready> bool waitUntil(Ready ready);

    TempDir dir_;
    PythonPeer peer_;
    std::thread reader_;
    std::mutex lock_;
    std::condition_variable changed_;
    int port_ = 0;
    int accepted_ = 0;
    int droppedToServer_ = 0;
    int droppedToClient_ = 0;
    std::string mode_ = "forward";
    bool ended_ = false;
};

} // namespace qp::test
