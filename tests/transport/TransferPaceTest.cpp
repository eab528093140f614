// Every command's waits end: a command may take its grace plus the time its
// bytes earn at the minimum rate. The rule with synthetic time points, then a
// real connection with a small rule against loopback peers that trickle.
#include "net/TransferPace.hpp"

#include "model/MailError.hpp"
#include "net/LineReader.hpp"
#include "net/MailTransports.hpp"
#include "support/TestCertificates.hpp"
#include "transport/LoopbackPeer.hpp"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace qp {
namespace {

using namespace std::chrono_literals;
using test::LoopbackPeer;
using Connection = LoopbackPeer::Connection;

TEST(TransferPace, DeadlineGrowsWithTheBytesMovedAndStartsAgainPerCommand) {
    TransferPace pace({300s, 1024});
    const TransferPace::Clock::time_point start{1000s};
    pace.begin(start);
    EXPECT_EQ(pace.deadline(), start + 300s);
    pace.moved(512);
    EXPECT_EQ(pace.deadline(), start + 300s + 500ms);
    pace.moved(1024 * 60 - 512);
    EXPECT_EQ(pace.deadline(), start + 360s);
    // A 25 MB message earns hours, whatever the line's speed.
    pace.moved(25'000'000);
    EXPECT_GT(pace.deadline(), start + 6h);
    const TransferPace::Clock::time_point next = start + 1h;
    pace.begin(next);
    EXPECT_EQ(pace.deadline(), next + 300s);
}

const test::TestCertificates& certificates() {
    static const test::TestCertificates shared;
    return shared;
}

// Half a second, and a second more per KiB.
constexpr TransferPace::Rule smallPace{500ms, 1024};

std::unique_ptr<LoopbackPeer> peer(std::function<void(Connection&)> script) {
    return std::make_unique<LoopbackPeer>(
        [script = std::move(script)](Connection& c) {
            if (c.startTLS()) {
                script(c);
            }
        },
        certificates().server().certificate.string(), certificates().server().key.string());
}

std::string errorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const MailError& error) {
        return error.detail();
    }
    return "(no error)";
}

TEST(TransferPaceConnection, TrickleEndsWithinTheCommand) {
    const std::string line = std::string(200, 'a') + "\r\n";
    auto server = peer([&](Connection& c) {
        // The client hangs up mid-trickle: the next write fails with EPIPE
        // in this thread instead of raising SIGPIPE.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (const char byte : line) {
            if (!c.send(std::string(1, byte))) {
                return;
            }
            std::this_thread::sleep_for(50ms);
        }
        c.drain();
    });
    const auto transport = MailTransports::trusting(certificates().caCertificate().string(),
                                                    smallPace)("127.0.0.1", server->port(), true);
    LineReader reader(transport);
    transport->beginCommand();
    EXPECT_EQ(errorOf([&] { reader.readLine(); }), "The server is answering too slowly.");
    transport->close();
}

TEST(TransferPaceConnection, BytesEarnTime) {
    auto server = peer([](Connection& c) {
        // 64 KiB earn a minute; the pause after them is longer than the grace.
        c.send(std::string(64u << 10, 'b') + "\r\n");
        std::this_thread::sleep_for(1s);
        c.send("after the pause\r\n");
        c.drain();
    });
    const auto transport = MailTransports::trusting(certificates().caCertificate().string(),
                                                    smallPace)("127.0.0.1", server->port(), true);
    LineReader reader(transport);
    transport->beginCommand();
    EXPECT_EQ(reader.readLine().size(), 64u << 10);
    EXPECT_EQ(reader.readLine(), "after the pause");
    transport->close();
}

TEST(TransferPaceConnection, EachCommandStartsAfresh) {
    auto server = peer([](Connection& c) {
        c.send("hello\r\n");
        c.receive(6);
        c.send("second\r\n");
        c.drain();
    });
    const auto transport = MailTransports::trusting(certificates().caCertificate().string(),
                                                    smallPace)("127.0.0.1", server->port(), true);
    LineReader reader(transport);
    transport->beginCommand();
    EXPECT_EQ(reader.readLine(), "hello");
    // Idle between commands, longer than the grace, costs the next one nothing.
    std::this_thread::sleep_for(700ms);
    transport->beginCommand();
    transport->write("Q2 X\r\n");
    EXPECT_EQ(reader.readLine(), "second");
    transport->close();
}

} // namespace
} // namespace qp
