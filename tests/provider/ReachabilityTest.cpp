#include "provider/Reachability.hpp"

#include "model/MailError.hpp"
#include "net/NetworkError.hpp"
#include "provider/UncertainOutcome.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// Which failures mean the server could not be reached, and which of those
// mean it kept silent (the connection open, nothing coming back): only the
// idle time-out (of a mail connection or an HTTPS request). The texts are
// the transports' own.
TEST(Reachability, OnlyTheIdleTimeOutIsASilentServer) {
    struct Case {
        const char* name;
        std::exception_ptr error;
        bool unreachable;
        bool silent;
    };
    const auto stopped =
        std::make_exception_ptr(MailError::protocolError("The server stopped responding."));
    const Case cases[] = {
        {"idle time-out", stopped, true, true},
        {"idle time-out after the command went out",
         std::make_exception_ptr(UncertainOutcome(stopped)), true, true},
        {"closed connection",
         std::make_exception_ptr(MailError::protocolError("The server closed the connection.")),
         true, false},
        {"HTTPS request given up for silence",
         std::make_exception_ptr(NetworkTimeout(
             "Operation too slow. Less than 1 bytes/sec transferred the last 30 seconds")),
         true, true},
        {"refused connection",
         std::make_exception_ptr(
             NetworkError("Could not connect to 127.0.0.1:993 (Connection refused).")),
         true, false},
        {"answering, too slowly",
         std::make_exception_ptr(MailError::protocolError("The server is answering too slowly.")),
         false, false},
        {"an answer the client could not use",
         std::make_exception_ptr(MailError::protocolError("Unexpected answer to LIST.")), false,
         false},
        {"refused password", std::make_exception_ptr(MailError::notSignedIn()), false, false},
        {"no failure", nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(serverUnreachable(c.error), c.unreachable);
        EXPECT_EQ(serverSilent(c.error), c.silent);
    }
}

} // namespace
} // namespace qp
