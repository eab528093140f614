#pragma once

#include "support/PythonPeer.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace qp::test {

// A TCP proxy on an ephemeral loopback port in front of a server on
// 127.0.0.1:target (tests/peers/proxy.py under /usr/bin/python3), which the
// test turns into a server that refuses, hangs, answers late or loses one
// answer. Thread-safe; the process, and every connection, ends with the
// object.
class LoopbackProxy {
public:
    enum class Mode {
        // Bytes go both ways (the start mode); held connections are relayed
        // from where they stand, so a client that waited gets its answer late.
        forward,
        // Connections are refused and open or held ones cut: the server is away.
        refuse,
        // New connections are accepted and never answered, and open ones stop
        // passing bytes (what arrives is dropped). Leaving it cuts every
        // relayed or hung connection, as a server that restarted.
        hang,
        // New connections are accepted and held unread until forward; open
        // ones go on.
        hold,
    };
    enum class Toward { server, client };

    // With `tls`, the proxy speaks TLS from the first byte with a certificate
    // of its CA and `target` is the server's plain port; otherwise bytes pass
    // as they are.
    explicit LoopbackProxy(int target, const TestCertificates* tls = nullptr);
    ~LoopbackProxy();
    LoopbackProxy(const LoopbackProxy&) = delete;
    LoopbackProxy& operator=(const LoopbackProxy&) = delete;

    int port() const { return port_; }

    // Returns once the proxy acts in the new mode.
    void set(Mode mode);
    // While forwarding, the next client command line holding `words` (any
    // letter case) reaches the server and runs, but its answer is swallowed,
    // the connection cut once the server completed it, and the proxy refuses
    // from then on. Needs `tls`.
    void dropAnswerTo(const std::string& words);
    // Whether that has happened since the last dropAnswerTo() (never waits).
    bool answerDropped();

    // Connections accepted so far, in any mode.
    int accepted();
    // Connections held right now.
    int held();
    // These wait (up to 60 s) until at least `count` connections were
    // accepted, or are held.
    bool waitForAccepted(int count);
    bool waitForHeld(int count);
    // Waits (up to 60 s) until, since the last set(), bytes towards `to`
    // were dropped.
    bool waitForDropped(Toward to);

private:
    void command(const std::string& text);
    template <typename Ready> bool waitUntil(Ready ready);

    TempDir dir_;
    PythonPeer peer_;
    std::thread reader_;
    std::mutex writing_;
    int sent_ = 0; // commands written, under writing_
    std::mutex lock_;
    std::condition_variable changed_;
    bool ended_ = false;
    int port_ = 0;
    int done_ = 0; // commands answered
    int accepted_ = 0;
    int held_ = 0;
    int droppedToServer_ = 0;
    int droppedToClient_ = 0;
    bool answerDropped_ = false;
};

} // namespace qp::test
