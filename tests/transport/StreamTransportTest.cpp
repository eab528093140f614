/*
 * Runs StreamTransport over real loopback sockets against a LoopbackPeer whose script answers on
 * its own thread. The client comes from a factory that trusts the shared test CA. Promises carry
 * what the peer received back to the test thread, which reads through a LineReader. Cases cover a
 * STARTTLS upgrade on one socket, implicit TLS, large transfers, refused certificates and TLS
 * versions, and peer end and reset. They also cover writes after a reset, a timeout, cancellation
 * from another thread and a closed port, each compared by error text.
 */
#include "net/StreamTransport.hpp"

#include "model/MailError.hpp"
#include "net/LineReader.hpp"
#include "net/MailTransports.hpp"
#include "net/NetworkError.hpp"
#include "support/TestCertificates.hpp"
#include "transport/LoopbackPeer.hpp"

#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

namespace qp {
namespace {

using test::LoopbackPeer;
using Connection = LoopbackPeer::Connection;

// One CA and its certificates for the whole program: making them is the slow part.
const test::TestCertificates& certificates() {
    // Initialised once, on the first call from any test, and shared after that.
    static const test::TestCertificates shared;
    return shared;
}

class StreamTransportTest : public ::testing::Test {
protected:
    const test::TestCertificates& certs = certificates();
    // Built from the shared CA's certificate file. Its third argument selects TLS from the start
    // rather than after STARTTLS.
    MailTransportFactory factory = MailTransports::trusting(certs.caCertificate().string());

    std::unique_ptr<LoopbackPeer> peer(std::function<void(Connection&)> script,
                                       const test::TestCertificates::Pair* pair = nullptr) {
        // Without a pair, the peer presents the shared server certificate. Refusal tests pass a
        // pair from another CA or one issued for other names.
        const auto& use = pair ? *pair : certs.server();
        return std::make_unique<LoopbackPeer>(std::move(script), use.certificate.string(),
                                              use.key.string());
    }

    // Two catchers are needed because failures come as different types: MailError for a closed,
    // silent or cancelled connection, NetworkError for connect and certificate failures.
    template <class Call> std::string mailErrorOf(Call call) {
        try {
            call();
        } catch (const MailError& error) {
            return error.errorDescription();
        }
        return "(no MailError)";
    }
    template <class Call> std::string networkErrorOf(Call call) {
        try {
            call();
        } catch (const NetworkError& error) {
            return error.what();
        }
        return "(no NetworkError)";
    }
};

TEST_F(StreamTransportTest, PlainExchangeThenSTARTTLSOnTheSameSocket) {
    std::promise<std::string> plainSeen, tlsSeen;
    auto server = peer([&](Connection& c) {
        c.send("* OK ready\r\n");
        // receive(10) is exactly the length of "Q1 START\r\n", so the peer waits for the whole
        // command.
        plainSeen.set_value(c.receive(10));
        c.send("Q1 OK go\r\n");
        if (!c.startTLS()) {
            return;
        }
        c.send("* secret hello\r\n");
        tlsSeen.set_value(c.receive(6));
        // Keeps the connection open until the client closes it, so the peer thread ends only after
        // the last exchange.
        c.drain();
    });
    auto transport = factory("localhost", server->port(), false);
    LineReader reader(transport);
    EXPECT_EQ(reader.readLine(), "* OK ready");
    transport->write("Q1 START\r\n");
    EXPECT_EQ(plainSeen.get_future().get(), "Q1 START\r\n");
    EXPECT_EQ(reader.readLine(), "Q1 OK go");
    // The handshake must start with nothing buffered from the plain phase, or plain bytes would be
    // read as though they came over TLS.
    ASSERT_TRUE(reader.buffer().empty());
    transport->startTLS();
    EXPECT_EQ(reader.readLine(), "* secret hello");
    transport->write("Q2 X\r\n");
    EXPECT_EQ(tlsSeen.get_future().get(), "Q2 X\r\n");
    transport->close();
}

TEST_F(StreamTransportTest, ImplicitTLSByNameAndByAddress) {
    // The shared server certificate must be accepted both for a host name and for an IP literal.
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        std::promise<std::string> received;
        auto server = peer([&](Connection& c) {
            if (!c.startTLS()) {
                received.set_value("handshake failed");
                return;
            }
            c.send("* OK tls\r\n");
            received.set_value(c.receive(4));
        });
        auto transport = factory(host, server->port(), true);
        LineReader reader(transport);
        EXPECT_EQ(reader.readLine(), "* OK tls");
        transport->write("ping");
        EXPECT_EQ(received.get_future().get(), "ping");
    }
}

TEST_F(StreamTransportTest, LargeTransfersBothWaysOverTLS) {
    // Several MiB with an odd tail, far more than one TLS record or socket write, so both sides
    // must loop over partial transfers.
    const std::string big(3 * 1024 * 1024 + 17, 'm');
    std::promise<std::string> received;
    auto server = peer([&](Connection& c) {
        c.startTLS();
        c.send(big);
        received.set_value(c.receive(big.size()));
    });
    auto transport = factory("127.0.0.1", server->port(), true);
    LineReader reader(transport);
    // The client reads everything before writing, matching the script's send-then-receive order.
    EXPECT_EQ(reader.readBytes(big.size()), big);
    transport->write(big);
    EXPECT_EQ(received.get_future().get(), big);
}

TEST_F(StreamTransportTest, CertificatesThatFailTheChecksAreRefused) {
    test::TestCertificates otherCA;
    // Issued by the shared CA, so trust holds and only the name check or the address check can
    // refuse it.
    const auto wrongName = certs.issue("other", {"mail.other.test"}, {"10.9.8.7"});
    struct Case {
        const char* what;
        const test::TestCertificates::Pair* pair;
        const char* host;
    };
    const Case cases[] = {
        {"another CA", &otherCA.server(), "localhost"},
        {"another name", &wrongName, "localhost"},
        {"another address", &wrongName, "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto server = peer([](Connection& connection) { connection.startTLS(); }, c.pair);
        auto transport = factory(c.host, server->port(), true);
        // Connecting is deferred, so the refusal shows at the first read.
        const auto text = networkErrorOf([&] { transport->read(); });
        EXPECT_NE(text.find("is not trusted"), std::string::npos) << text;
        // The failure sticks: nothing goes over the refused connection later.
        EXPECT_NE(networkErrorOf([&] { transport->write("x"); }), "(no NetworkError)");
    }
}

TEST_F(StreamTransportTest, STARTTLSToAnUntrustedServerFails) {
    test::TestCertificates otherCA;
    auto server = peer([](Connection& c) { c.startTLS(); }, &otherCA.server());
    auto transport = factory("localhost", server->port(), false);
    EXPECT_NE(networkErrorOf([&] { transport->startTLS(); }).find("is not trusted"),
              std::string::npos);
}

TEST_F(StreamTransportTest, OldTLSVersionsAreRefused) {
    LoopbackPeer server([](Connection& c) { c.startTLS(); }, certs.server().certificate.string(),
                        certs.server().key.string(),
                        [](SSL_CTX* context) {
                            // Security level 0 lets the peer offer old versions, capped at TLS
                            // 1.1. The client must refuse the handshake.
                            SSL_CTX_set_security_level(context, 0);
                            SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
                        });
    auto transport = factory("localhost", server.port(), true);
    EXPECT_NE(networkErrorOf([&] { transport->read(); }), "(no NetworkError)");
}

TEST_F(StreamTransportTest, PeerEndAndResetReadAsAClosedConnection) {
    struct Case {
        const char* what;
        bool tls;
        bool reset;
    };
    // The peer ends either in order, sending a TLS close notify first when TLS is on, or with a
    // TCP reset. All four cases must read as the same closed-connection error.
    for (const Case c : {Case{"plain end", false, false}, Case{"plain reset", false, true},
                         Case{"tls end", true, false}, Case{"tls reset", true, true}}) {
        SCOPED_TRACE(c.what);
        auto server = peer([&](Connection& connection) {
            if (c.tls) {
                connection.startTLS();
            }
            connection.send("* OK\r\n");
            connection.receive(3);
            if (c.reset) {
                connection.reset();
            } else {
                connection.closeTLS();
            }
        });
        auto transport = factory("127.0.0.1", server->port(), c.tls);
        LineReader reader(transport);
        EXPECT_EQ(reader.readLine(), "* OK");
        transport->write("bye");
        EXPECT_EQ(mailErrorOf([&] { reader.readLine(); }),
                  "Mail protocol error: The server closed the connection.");
    }
}

TEST_F(StreamTransportTest, WritingIntoAResetConnectionFailsWithoutSIGPIPE) {
    for (const bool tls : {false, true}) {
        SCOPED_TRACE(tls);
        auto server = peer([&](Connection& connection) {
            if (tls) {
                connection.startTLS();
            }
            connection.send("* OK\r\n");
            connection.receive(3);
            connection.reset();
        });
        auto transport = factory("127.0.0.1", server->port(), tls);
        LineReader reader(transport);
        EXPECT_EQ(reader.readLine(), "* OK");
        transport->write("ack");
        server.reset(); // the peer's socket is gone, closed with a reset
        // SIGPIPE would end this program here; the writes must fail instead.
        const std::string chunk(65536, 'w');
        std::string text;
        // The kernel can still accept writes into a reset socket for a while, so up to 200 writes
        // of 64 KiB are tried until one reports the failure.
        for (int i = 0; i < 200 && text.empty(); ++i) {
            text = mailErrorOf([&] { transport->write(chunk); });
            if (text == "(no MailError)") {
                text.clear();
            }
        }
        EXPECT_EQ(text, "Mail protocol error: The server closed the connection.");
    }
}

TEST_F(StreamTransportTest, SilenceTimesOut) {
    std::promise<void> done;
    auto server = peer([&](Connection& connection) { connection.drain(); });
    // Built directly with a 200 ms timeout. The peer only drains and never answers, so the read
    // must give up.
    auto transport = std::make_shared<StreamTransport>("127.0.0.1", server->port(), nullptr, false,
                                                       std::chrono::milliseconds(200));
    EXPECT_EQ(mailErrorOf([&] { transport->read(); }),
              "Mail protocol error: The server stopped responding.");
    transport->close();
}

TEST_F(StreamTransportTest, CloseFromAnotherThreadWakesABlockedRead) {
    std::atomic<bool> connected = false;
    auto server = peer([&](Connection& connection) {
        connected = true;
        connection.drain();
    });
    auto transport = factory("127.0.0.1", server->port(), false);
    transport->write("x"); // connects
    auto reading = std::async(std::launch::async, [&] {
        try {
            transport->read();
        } catch (const MailError& error) {
            return error.kind() == MailError::Kind::cancelled;
        }
        return false;
    });
    // Not a timing assumption: if close() came before read(), read fails the same way.
    transport->close();
    // A bounded wait, so a read that is never woken fails the test instead of hanging it.
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(reading.get());
}

TEST_F(StreamTransportTest, UnreachableHostFailsAtTheFirstRead) {
    int port = 0;
    {
        // A port that nothing listens on any more.
        LoopbackPeer closed([](Connection&) {});
        // The peer accepts one connection and its script returns at once. poke connects so that
        // accept completes, and after the block the port has no listener.
        port = closed.port();
        auto poke = factory("127.0.0.1", port, false);
        poke->write("x");
    }
    auto transport = factory("127.0.0.1", port, false);
    // The factory hands back a transport without connecting; the failed connect only shows at
    // read.
    ASSERT_NE(transport, nullptr);
    EXPECT_NE(networkErrorOf([&] { transport->read(); }).find("Could not connect to 127.0.0.1"),
              std::string::npos);
}

TEST_F(StreamTransportTest, FactoryRefusesAMissingTrustFile) {
    // Checked when the factory is made, both for a missing path and for an empty one.
    EXPECT_THROW(MailTransports::trusting("/nonexistent/ca.pem"), NetworkError);
    EXPECT_THROW(MailTransports::trusting(""), NetworkError);
}

} // namespace
} // namespace qp
