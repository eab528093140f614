// The IMAP and SMTP clients against servers that answer badly on purpose:
// floods of untagged data and reply lines, a trickle, and refusals that quote
// the password. Each case ends in a clear error or a result, holds memory
// within its bound (counted in bytes held, never in seconds), and shows no
// secret in any form.
#include "PeakMemory.hpp"
#include "imap/IMAPClient.hpp"
#include "imap/IMAPLimits.hpp"
#include "model/MailError.hpp"
#include "net/MailTransports.hpp"
#include "net/RequestSecrets.hpp"
#include "smtp/SMTPClient.hpp"
#include "support/HostileMailServer.hpp"
#include "support/TestCertificates.hpp"
#include "util/Base64.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace qp {
namespace {

using test::HostileMailServer;
using test::PeakMemory;
using test::TestCertificates;
using Step = HostileMailServer::Step;

// The sign-in name the client sends, which the blob below also encodes.
const std::string user = "alice@example.com";
// The secret that every refusal case tries to make the client repeat.
const std::string password = "Hunter2-Secret!";
const std::string passwordBase64 = base64::encode(password); // SHVudGVyMi1TZWNyZXQh
// The AUTH PLAIN sign-in blob: an empty authorization identity, the user and the password,
// separated by NUL bytes, then base64. Its 34 bytes give 48 characters. The first 24 characters
// encode the first 18 bytes (a NUL, the user and a NUL), so the password's part starts at
// character 24, and splitAt 32 falls inside it.
const std::string plainBlob = base64::encode(std::string(1, '\0') + user + '\0' + password);

// What a client may hold besides what it keeps: the reader's buffer and one
// chunk from the connection.
constexpr std::size_t readerBytes = 1u << 20;

const TestCertificates& certificates() {
    // Made once on first use and shared by every server and client in the program, so all of them
    // use the same test authority.
    static const TestCertificates shared;
    return shared;
}

// The secret in any form a server could have echoed: plain, base64 (either
// alphabet), inside the sign-in blob, or broken by a line break or space.
bool showsSecret(std::string_view text) {
    // Whitespace is stripped first, so a secret that a server split over lines or broke with
    // spaces still matches.
    std::string joined;
    for (const char c : text) {
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t') {
            joined += c;
        }
    }
    // Also matches the password's first seven characters and the first eight characters of its
    // base64 form given above, so an echo cut short still counts.
    for (const std::string& form : {password, passwordBase64, base64::encodeURL(password),
                                    plainBlob, std::string("Hunter2"), std::string("SHVudGVy")}) {
        if (joined.find(form) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string repeated(std::string_view unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += unit;
    }
    return out;
}

// A small pace so that a trickle ends within the test: a third of a second,
// plus a second per KiB.
constexpr TransferPace::Rule smallPace{std::chrono::milliseconds(300), 1024};

struct Outcome {
    // Holds what() of the MailError thrown; it is empty when the call returned normally.
    std::optional<std::string> error;
    // Bytes held above the base of the measured part. In runIMAP it stays 0 when the sign-in or
    // the command throws.
    std::size_t peak = 0;
};

struct Case {
    const char* name;
    // The server's script, played in order against the client.
    std::vector<Step> steps;
    std::string expectedError; // empty: the call succeeds
    // The most memory the call may hold at its peak.
    std::size_t bound;
    // Connects with smallPace instead of the default pace.
    bool slowPace = false;
};

// ---- IMAP

const std::string imapCapabilities = "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n";

std::vector<Step> imapSignIn() {
    // A greeting, then the first tagged command answered with capabilities that include
    // AUTH=PLAIN, then a continuation request for the sign-in data, then the second tag accepted.
    return {Step::send("* OK hostile ready\r\n"),
            Step::receive(),
            Step::send(imapCapabilities + "Q1 OK done\r\n"),
            Step::receive(),
            Step::send("+ \r\n"),
            Step::receive(),
            Step::send("Q2 OK signed in\r\n")};
}

std::vector<Step> imapSignedIn(std::vector<Step> then) {
    auto steps = imapSignIn();
    // After signing in, the client sends a third command, which is answered with capabilities
    // again. The receive after that takes the fourth command, which the steps in then answer as
    // Q4.
    steps.push_back(Step::receive());
    steps.push_back(Step::send(imapCapabilities + "Q3 OK done\r\n"));
    steps.push_back(Step::receive());
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

// The post-sign-in CAPABILITY refused with the given text.
std::vector<Step> imapRefusal(const std::string& text) {
    auto steps = imapSignIn();
    steps.push_back(Step::receive());
    steps.push_back(Step::send("Q3 NO " + text + "\r\n"));
    return steps;
}

ServerSettings imapSettings(int port) {
    // TLS to the loopback server, checked against the test authority.
    ServerSettings settings;
    settings.username = user;
    settings.imapHost = "127.0.0.1";
    settings.imapPort = port;
    settings.imapSecurity = ConnectionSecurity::tls;
    return settings;
}

// Signs in, then runs `command` (when the sign-in got through) with memory
// counted from there.
Outcome runIMAP(const Case& c, const std::function<void(IMAPClient&)>& command) {
    HostileMailServer server(certificates(), c.steps);
    // Trusts only the test authority; a slow case adds smallPace to the transport.
    const auto factory =
        c.slowPace ? MailTransports::trusting(certificates().caCertificate().string(), smallPace)
                   : MailTransports::trusting(certificates().caCertificate().string());
    Outcome outcome;
    try {
        PeakMemory signInMemory;
        // A refusal during connect goes straight to the catch, before any memory is read.
        auto client =
            IMAPClient::connect(imapSettings(server.port()), MailAuth::password(password), factory);
        // Counting starts after connect, with the bytes the client already holds as the base, so
        // only what the command adds is charged.
        PeakMemory memory;
        command(*client);
        outcome.peak = memory.peak();
    } catch (const MailError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

// 8 MiB of flood data for each case.
const std::size_t flood = 8u << 20;
// What kept responses may cost for a flood of `flood` bytes.
const std::size_t keptBound =
    IMAPLimits::keptBytesPerWireByte * flood + IMAPLimits::keptBytesAllowance + readerBytes;
// Each line is 65534 bytes: 32760 empty pairs of parentheses (65520 bytes) inside one FETCH. About
// 128 such lines fill the flood.
const std::string costlyFetch = "* 1 FETCH (" + repeated("()", 32760) + ")\r\n";

TEST(HostileIMAPServer, EachAnswerEndsBoundedWithoutSecrets) {
    // EXISTS lines and unknown untagged lines are dropped while a FETCH runs, so the client holds
    // no more than the reader's share. The FETCH lines are kept, and must end in the too-large
    // error within keptBound.
    const Case cases[] = {
        {"EXISTS lines through a FETCH are dropped",
         imapSignedIn({Step::flood("* 1 EXISTS\r\n", flood), Step::send("Q4 OK done\r\n")}), "",
         readerBytes},
        {"untagged junk through a FETCH is dropped",
         imapSignedIn({Step::flood("* A\r\n", flood), Step::send("Q4 OK done\r\n")}), "",
         readerBytes},
        {"FETCH answers of empty lists cost what they are charged",
         imapSignedIn({Step::flood(costlyFetch, flood), Step::send("Q4 OK done\r\n")}),
         "Mail protocol error: Server response too large.", keptBound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = runIMAP(c, [](IMAPClient& client) { client.fetch({1}, "FLAGS"); });
        EXPECT_EQ(outcome.error.value_or(""), c.expectedError);
        EXPECT_LE(outcome.peak, c.bound);
    }
}

TEST(HostileIMAPServer, CommandsKeepingEverythingAreChargedForIt) {
    // NOOP keeps every untagged response, so even junk counts toward the kept bound and ends in
    // the same error.
    const Case c{"untagged junk through NOOP",
                 imapSignedIn({Step::flood("* A\r\n", flood), Step::send("Q4 OK done\r\n")}),
                 "Mail protocol error: Server response too large.", keptBound};
    std::size_t peak = 0;
    const auto outcome = runIMAP(c, [&](IMAPClient& client) {
        // Measured inside the command and read before rethrowing, because the throw out of the
        // lambda skips the outer reading and leaves outcome.peak at 0.
        PeakMemory memory;
        try {
            client.command({IMAPArg::text("NOOP")});
        } catch (...) {
            peak = memory.peak();
            throw;
        }
    });
    EXPECT_EQ(outcome.error.value_or(""), c.expectedError);
    // A value above zero shows that the catch ran and measured something.
    EXPECT_GT(peak, 0u);
    EXPECT_LE(peak, c.bound);
}

TEST(HostileIMAPServer, RefusalsNeverShowTheSessionsSecrets) {
    // Each secret form is replaced by an ellipsis. The password is cut with the text before it
    // kept; the base64 form on its own leaves only the ellipsis; the blob is cut after "bad".
    const Case cases[] = {
        {"the password quoted by a later command's refusal",
         imapRefusal("capability refused for password " + password),
         "Mail protocol error: capability refused for password \u2026", 0},
        {"the password's base64 alone", imapRefusal(passwordBase64), "Mail protocol error: \u2026",
         0},
        {"the sign-in blob echoed", imapRefusal("bad " + plainBlob),
         "Mail protocol error: bad \u2026", 0},
        // Only the password's part of the blob is secret; the rest may stay.
        {"the blob's tail echoed", imapRefusal("bad " + plainBlob.substr(9)), "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal comes during connect, so no command is needed.
        const auto outcome = runIMAP(c, [](IMAPClient&) {});
        ASSERT_TRUE(outcome.error);
        // An empty expectation checks only that an error came and that it shows no secret.
        if (!c.expectedError.empty()) {
            EXPECT_EQ(*outcome.error, c.expectedError);
        }
        EXPECT_FALSE(showsSecret(*outcome.error)) << *outcome.error;
    }
}

TEST(HostileIMAPServer, TrickleEndsAtThePacesDeadline) {
    // By the pace rule above, this 47-byte answer is allowed about 0.35 s, and sent a byte at a
    // time it runs past that.
    const Case c{"a CAPABILITY answer one byte at a time",
                 {Step::send("* OK hostile ready\r\n"), Step::receive(),
                  Step::trickle(imapCapabilities + "Q1 OK done\r\n", 0.05)},
                 "Mail protocol error: The server is answering too slowly.",
                 0,
                 true};
    const auto outcome = runIMAP(c, [](IMAPClient&) {});
    EXPECT_EQ(outcome.error.value_or(""), c.expectedError);
}

// ---- SMTP

std::vector<Step> smtpGreeting() {
    return {Step::send("220 hostile ESMTP\r\n"), Step::receive(),
            Step::send("250-hostile\r\n250 AUTH PLAIN LOGIN\r\n")};
}

std::vector<Step> joined(std::vector<Step> first, const std::vector<Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// Inside the password's part of the sign-in blob: neither line holds all of it.
constexpr std::size_t splitAt = 32;

std::vector<Step> smtpSignedIn(std::vector<Step> then) {
    auto steps = smtpGreeting();
    // The client's AUTH line is received and accepted with 235, and the steps in then start from
    // the next command.
    steps.push_back(Step::receive());
    steps.push_back(Step::send("235 2.7.0 Accepted\r\n"));
    steps.insert(steps.end(), then.begin(), then.end());
    return steps;
}

Outcome runSMTP(const Case& c) {
    HostileMailServer server(certificates(), c.steps);
    ServerSettings settings;
    settings.username = user;
    settings.smtpHost = "127.0.0.1";
    settings.smtpPort = server.port();
    settings.smtpSecurity = ConnectionSecurity::tls;
    const auto factory =
        c.slowPace ? MailTransports::trusting(certificates().caCertificate().string(), smallPace)
                   : MailTransports::trusting(certificates().caCertificate().string());
    Outcome outcome;
    // Counted across the whole send, connect included, and read whether or not the send threw.
    PeakMemory memory;
    try {
        SMTPClient::send(settings, MailAuth::password(password), factory, user, {"bob@example.com"},
                         "Subject: hi\r\n\r\nhello\r\n");
    } catch (const MailError& error) {
        outcome.error = error.what();
    }
    outcome.peak = memory.peak();
    return outcome;
}

TEST(HostileSMTPServer, EachAnswerEndsBoundedWithoutSecrets) {
    // 16386 bytes: a 250 continuation line carrying 16380 x's.
    const std::string longLine = "250-" + std::string(16380, 'x') + "\r\n";
    // 1040 long lines come to 17,041,440 bytes, far over the 1 MiB reader share, so the client
    // must give up on that reply without holding it. In both split-blob cases the whole text after
    // 501 is withheld, whether or not the second line repeats the status code.
    const Case cases[] = {
        {"a thousand 16 KiB lines in one reply",
         {Step::send("220 hostile ESMTP\r\n"), Step::receive(),
          Step::flood(longLine, 1040 * longLine.size())},
         "Mail protocol error: SMTP reply too long.",
         readerBytes},
        {"MAIL FROM refused quoting the password",
         smtpSignedIn(
             {Step::receive(), Step::send("550 5.7.1 your password is " + password + "\r\n")}),
         "Mail protocol error: The mail server said: 550 5.7.1 your password is \u2026",
         readerBytes},
        {"MAIL FROM refused with the password's base64",
         smtpSignedIn({Step::receive(), Step::send("550 5.7.1 " + passwordBase64 + "\r\n")}),
         "Mail protocol error: The mail server said: 550 5.7.1 \u2026", readerBytes},
        {"the AUTH blob split over two reply lines",
         joined(smtpGreeting(),
                {Step::receive(), Step::send("501-5.5.2 " + plainBlob.substr(0, splitAt) +
                                             "\r\n501 " + plainBlob.substr(splitAt) + "\r\n")}),
         "Mail protocol error: The mail server said: 501 " + std::string(RequestSecrets::withheld),
         readerBytes},
        {"the AUTH blob split over two reply lines, each with its status code",
         joined(
             smtpGreeting(),
             {Step::receive(), Step::send("501-5.5.2 " + plainBlob.substr(0, splitAt) +
                                          "\r\n501 5.5.2 " + plainBlob.substr(splitAt) + "\r\n")}),
         "Mail protocol error: The mail server said: 501 " + std::string(RequestSecrets::withheld),
         readerBytes},
        {"a greeting one byte at a time",
         {Step::trickle("220 hostile ESMTP\r\n", 0.05)},
         "The outgoing mail server 127.0.0.1 is answering too slowly.",
         readerBytes,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = runSMTP(c);
        // Every SMTP case here must end in an error.
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(*outcome.error, c.expectedError);
        EXPECT_FALSE(showsSecret(*outcome.error)) << *outcome.error;
        // Every case, the short refusals included, must stay within the reader's 1 MiB.
        EXPECT_LE(outcome.peak, c.bound);
    }
}

} // namespace
} // namespace qp
