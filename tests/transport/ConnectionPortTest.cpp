/*
 * Checks that a stored port outside 1 to 65535 is refused with MailError::Kind::unsupported
 * instead of being narrowed into a smaller integer that would quietly name another port. The first
 * test calls connectionPort directly. The second passes out-of-range ports through
 * IMAPClient::connect and SMTPClient::verify with a factory that records the ports, then shows
 * StreamTransport refusing a bad port on first use.
 */
#include "imap/IMAPClient.hpp"
#include "model/MailError.hpp"
#include "net/MailTransport.hpp"
#include "net/MailTransports.hpp"
#include "net/StreamTransport.hpp"
#include "smtp/SMTPClient.hpp"

#include <climits>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace qp {
namespace {

// Gives the kind of any MailError the call throws, or nullopt when it returns; other exceptions
// reach the test unchanged.
std::optional<MailError::Kind> failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const MailError& error) {
        return error.kind();
    }
    return std::nullopt;
}

TEST(ConnectionPort, RefusesPortsOutsideTheRangeInsteadOfNarrowing) {
    struct Case {
        std::int64_t stored;
        std::optional<int> used;
    };
    const Case cases[] = {{1, 1},
                          {993, 993},
                          {65535, 65535},
                          {0, std::nullopt},
                          {-993, std::nullopt},
                          {65536, std::nullopt},
                          {70000, std::nullopt},
                          {4294968289LL, std::nullopt}}; // 2^32 + 993
    for (const auto& c : cases) {
        if (c.used) {
            EXPECT_EQ(connectionPort(c.stored), *c.used);
        } else {
            EXPECT_EQ(failureOf([&] { connectionPort(c.stored); }), MailError::Kind::unsupported)
                << c.stored;
        }
    }
}

TEST(ConnectionPort, ClientsHandOverTheStoredPortUnwrappedAndTheTransportRefusesIt) {
    std::vector<int> ports;
    const MailTransportFactory factory = [&](const std::string& host, int port, bool tls) {
        ports.push_back(port);
        return MailTransports::network()(host, port, tls);
    };
    // IMAP gets 2^32 + 993 and SMTP gets 65536 + 465 = 66001, which would become 465 if cut to 16
    // bits; the recorded ports show the first arriving as INT_MAX and the second unchanged.
    ServerSettings settings{
        "user",      "127.0.0.1", 4294968289LL,           ConnectionSecurity::tls,
        "127.0.0.1", 65536 + 465, ConnectionSecurity::tls};
    const MailAuth auth = MailAuth::password("secret");
    EXPECT_EQ(failureOf([&] { IMAPClient::connect(settings, auth, factory); }),
              MailError::Kind::unsupported);
    EXPECT_EQ(failureOf([&] { SMTPClient::verify(settings, auth, factory); }),
              MailError::Kind::unsupported);
    // 2^32 + 993 must not become 993, nor 66001 become 465.
    EXPECT_EQ(ports, (std::vector<int>{INT_MAX, 66001}));

    // Constructing the transport with port 70000 does not throw; the refusal comes at the first
    // write.
    StreamTransport transport("127.0.0.1", 70000, nullptr, false);
    EXPECT_EQ(failureOf([&] { transport.write("x"); }), MailError::Kind::unsupported);
}

} // namespace
} // namespace qp
