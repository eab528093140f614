/*
 * Drives IMAPClient::connect against a ScriptedTransport to check the sign-in sequence. It covers
 * the greeting check, capability discovery, STARTTLS, the choice of password mechanism and the
 * XOAUTH2 retry with one token refresh, and how each failure maps to a MailError kind and detail.
 * The fixture's factory records each dial and returns the current transport, and replies()
 * installs a write hook that answers each client write with the next scripted reply. Each test
 * therefore pushes the greeting, scripts the replies, and only then connects. IMAPXOAuth2Test adds
 * a TokenManager whose refresh requests go to a local token endpoint.
 */
#include "auth/TokenEndpoint.hpp"
#include "auth/TokenManager.hpp"
#include "imap/IMAPClient.hpp"
#include "model/MailError.hpp"
#include "net/NetworkError.hpp"
#include "storage/InMemorySecretStore.hpp"
#include "support/ScriptedTransport.hpp"
#include "util/Base64.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::ScriptedTransport;

// Pushed before connecting, so it is the first line the client reads.
const std::string greeting = "* OK IMAP4rev1 ready\r\n";

class IMAPSignInTest : public ::testing::Test {
protected:
    // The factory reads this member each time it is called, so tests that loop over cases replace
    // it before calling replies() and connect(), and the hook and the dial then both use the new
    // transport.
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    struct Dial {
        std::string host;
        int port;
        bool tls;
    };
    // One entry per factory call, so tests can check that exactly one connection was made and with
    // which host, port and TLS flag.
    std::vector<Dial> dials;
    MailTransportFactory factory = [this](const std::string& host, int port, bool tls) {
        dials.push_back({host, port, tls});
        return transport;
    };

    // The port follows the security mode: 993 for implicit TLS, 143 for anything else (STARTTLS).
    ServerSettings settings(ConnectionSecurity security = ConnectionSecurity::tls) {
        ServerSettings s;
        s.username = "alice@example.test";
        s.imapHost = "imap.example.test";
        s.imapPort = security == ConnectionSecurity::tls ? 993 : 143;
        s.imapSecurity = security;
        return s;
    }
    // After each write, pushes the next reply (an empty reply pushes nothing).
    void replies(std::vector<std::string> answers) {
        // The queue is held by shared_ptr so the lambda stored in onWrite owns it after this call
        // returns. Each write pops one entry even when it is empty, so an empty string uses up a
        // write without answering it. Once the queue is exhausted, writes get nothing back; the
        // "closed" case below relies on that reading as the server closing the connection.
        auto queue = std::make_shared<std::vector<std::string>>(std::move(answers));
        transport->onWrite = [queue](ScriptedTransport& t, std::string_view) {
            if (!queue->empty()) {
                if (!queue->front().empty()) {
                    t.push(queue->front());
                }
                queue->erase(queue->begin());
            }
        };
    }
    // Only MailError is caught; any other exception, such as NetworkError, propagates to the
    // caller.
    template <class Call> std::optional<MailError> failure(Call call) {
        try {
            call();
        } catch (const MailError& error) {
            return error;
        }
        return std::nullopt;
    }
    // Defaults are the password "pw" and implicit TLS.
    std::unique_ptr<IMAPClient> connect(const std::string& password = "pw",
                                        ConnectionSecurity security = ConnectionSecurity::tls) {
        return IMAPClient::connect(settings(security), MailAuth::password(password), factory);
    }
};

TEST_F(IMAPSignInTest, GreetingsAcceptedAndRefused) {
    // The untagged OK is matched case-insensitively, PREAUTH also counts as accepted, and BYE, NO
    // and an empty line are refused.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"* OK IMAP4rev1 ready\r\n", true},
        {"* PREAUTH welcome\r\n", true},
        {"* ok lower case\r\n", true},
        {"* BYE too busy\r\n", false},
        {"* NO\r\n", false},
        {"\r\n", false},
    };
    for (const auto& [line, accepted] : cases) {
        SCOPED_TRACE(line);
        transport = std::make_shared<ScriptedTransport>();
        transport->push(line);
        // The script answers the capability query, the PLAIN continuation, the sign-in completion
        // and the CAPABILITY that follows sign-in (tag Q3).
        replies(
            {"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nQ1 OK\r\n", "+\r\n", "Q2 OK\r\n", "Q3 OK\r\n"});
        const auto error = failure([&] { connect(); });
        if (accepted) {
            EXPECT_FALSE(error) << error->what();
            EXPECT_FALSE(transport->closed());
        } else {
            // After a refused greeting the client sends no command at all and closes the
            // transport.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->detail(), "The IMAP server refused the connection.");
            EXPECT_TRUE(transport->closed());
            EXPECT_TRUE(transport->writes().empty());
        }
    }
}

TEST_F(IMAPSignInTest, STARTTLSThenPlainInOrder) {
    transport->push(greeting);
    // Before TLS the server lists STARTTLS and LOGINDISABLED but no mechanism; AUTH=PLAIN only
    // appears in the list asked for again over TLS. The "+ " continuation carries a trailing
    // space, and Q5 is the capability query after sign-in.
    replies({"* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\r\nQ1 OK\r\n", "Q2 OK Begin TLS\r\n",
             "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nQ3 OK\r\n", "+ \r\n", "Q4 OK signed in\r\n",
             "* CAPABILITY IMAP4rev1 MOVE UIDPLUS\r\nQ5 OK\r\n"});
    // The STARTTLS mode dials the plain port 143 without TLS, as the checks below confirm.
    auto client = connect("p\xC3\xA4ss", ConnectionSecurity::startTLS);
    ASSERT_EQ(dials.size(), 1u);
    EXPECT_EQ(dials[0].host, "imap.example.test");
    EXPECT_EQ(dials[0].port, 143);
    EXPECT_FALSE(dials[0].tls);
    // A SASL PLAIN message is NUL, user name, NUL, password. The explicit length 25 (1 + 18 + 1 +
    // 5 bytes) is needed because constructing from a char pointer would stop at the first NUL.
    const std::string plain = std::string("\0alice@example.test\0p\xC3\xA4ss", 25);
    // The credential goes out as a bare base64 line after the server's continuation, not on the
    // AUTHENTICATE line, because this server does not list SASL-IR.
    EXPECT_EQ(transport->writes(),
              (std::vector<std::string>{"Q1 CAPABILITY\r\n", "Q2 STARTTLS\r\n", "Q3 CAPABILITY\r\n",
                                        "Q4 AUTHENTICATE PLAIN\r\n", base64::encode(plain) + "\r\n",
                                        "Q5 CAPABILITY\r\n"}));
    // TLS started after the STARTTLS completion, before the next command.
    const auto& events = transport->events();
    // The transport logs each write and the TLS upgrade as events. Exactly two writes (Q1 and Q2)
    // must come before "starttls", so the upgrade happens after the STARTTLS completion and before
    // Q3 is sent.
    const auto tls = std::find(events.begin(), events.end(), "starttls");
    ASSERT_NE(tls, events.end());
    EXPECT_EQ(std::count(events.begin(), tls, "write"), 2);
    // Capabilities reported after sign-in replace the earlier list, so MOVE is present and
    // AUTH=PLAIN is gone.
    EXPECT_TRUE(client->hasCapability("MOVE"));
    EXPECT_FALSE(client->hasCapability("AUTH=PLAIN")); // replaced after sign-in
    EXPECT_FALSE(client->selected());
    EXPECT_EQ(client->delimiter(), "/");
}

// Implicit TLS dials port 993 with TLS on and never performs an in-band upgrade.
TEST_F(IMAPSignInTest, ImplicitTLSDialsWithTLS) {
    transport->push(greeting);
    replies({"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nQ1 OK\r\n", "+\r\n", "Q2 OK\r\n", "Q3 OK\r\n"});
    connect();
    ASSERT_EQ(dials.size(), 1u);
    EXPECT_TRUE(dials[0].tls);
    EXPECT_EQ(dials[0].port, 993);
    EXPECT_FALSE(transport->tlsStarted());
}

TEST_F(IMAPSignInTest, STARTTLSNotOfferedFailsBeforeAnyCredential) {
    transport->push(greeting);
    // Only the capability reply is scripted; the client must stop after reading it.
    replies({"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nQ1 OK\r\n"});
    const auto error = failure([&] { connect("hunter2", ConnectionSecurity::startTLS); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MailError::Kind::unsupported);
    EXPECT_EQ(error->detail(),
              "imap.example.test doesn't offer STARTTLS. Try SSL/TLS (usually port 993).");
    // Only Q1 was written, so the password never reached the unencrypted connection.
    EXPECT_EQ(transport->written(), "Q1 CAPABILITY\r\n");
    EXPECT_TRUE(transport->closed());
}

TEST_F(IMAPSignInTest, DataBufferedBeforeTLSIsRefused) {
    transport->push(greeting);
    // The reply to STARTTLS carries an extra untagged line in the same push, after the tagged OK.
    // Those bytes arrive before encryption, so the client refuses instead of starting TLS over
    // them.
    replies({"* CAPABILITY IMAP4rev1 STARTTLS\r\nQ1 OK\r\n",
             "Q2 OK Begin TLS\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n"});
    const auto error = failure([&] { connect("pw", ConnectionSecurity::startTLS); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), "Unexpected data before TLS.");
    EXPECT_FALSE(transport->tlsStarted());
    EXPECT_TRUE(transport->closed());
}

TEST_F(IMAPSignInTest, PasswordMechanismByCapabilities) {
    struct Case {
        std::string capabilities;
        std::string password;
        std::vector<std::string> replies;
        std::vector<std::string> signInWrites; // after "Q1 CAPABILITY"
        // Holds the expected detail when no password mechanism is usable; nullopt means sign-in
        // should succeed.
        std::optional<std::string> unsupported;
    };
    // AUTH=PLAIN is preferred even alongside LOGINDISABLED, and lower-case capability names match
    // too. LOGINDISABLED without AUTH=PLAIN refuses. Plain LOGIN escapes a quote and a backslash
    // with backslashes, and a non-ASCII password is sent as a literal whose count {6} is its byte
    // length, after the server's continuation.
    const std::vector<Case> cases = {
        {"IMAP4rev1 AUTH=PLAIN LOGINDISABLED",
         "pw",
         {"+\r\n", "Q2 OK\r\n"},
         {"Q2 AUTHENTICATE PLAIN\r\n",
          base64::encode(std::string("\0alice@example.test\0pw", 22)) + "\r\n"},
         std::nullopt},
        {"imap4rev1 auth=plain",
         "pw",
         {"+\r\n", "Q2 OK\r\n"},
         {"Q2 AUTHENTICATE PLAIN\r\n",
          base64::encode(std::string("\0alice@example.test\0pw", 22)) + "\r\n"},
         std::nullopt},
        {"IMAP4rev1 LOGINDISABLED", "pw", {}, {}, "The server doesn't accept password sign-in."},
        {"IMAP4rev1",
         "a\"b\\c",
         {"Q2 OK\r\n"},
         {"Q2 LOGIN \"alice@example.test\" \"a\\\"b\\\\c\"\r\n"},
         std::nullopt},
        {"IMAP4rev1",
         "gr\xC3\xBC\xC3\x9F",
         {"+ \r\n", "Q2 OK\r\n"},
         {"Q2 LOGIN \"alice@example.test\" {6}\r\n", "gr\xC3\xBC\xC3\x9F\r\n"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities + " / " + c.password);
        transport = std::make_shared<ScriptedTransport>();
        transport->push(greeting);
        std::vector<std::string> script = {"* CAPABILITY " + c.capabilities + "\r\nQ1 OK\r\n"};
        script.insert(script.end(), c.replies.begin(), c.replies.end());
        // The final reply answers the capability query after sign-in. It is tagged Q3 when sign-in
        // used Q2, and Q2 when there was no sign-in; in that case it is never read because the
        // client closes first.
        script.push_back("Q" + std::to_string(c.signInWrites.empty() ? 2 : 3) + " OK\r\n");
        replies(script);
        const auto error = failure([&] { connect(c.password); });
        if (c.unsupported) {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->kind(), MailError::Kind::unsupported);
            EXPECT_EQ(error->detail(), *c.unsupported);
            EXPECT_TRUE(transport->closed());
            continue;
        }
        ASSERT_FALSE(error) << error->what();
        std::vector<std::string> expected = {"Q1 CAPABILITY\r\n"};
        expected.insert(expected.end(), c.signInWrites.begin(), c.signInWrites.end());
        // Each successful case ends with Q3 CAPABILITY because none of these sign-in completions
        // carry a capability response code.
        expected.push_back("Q3 CAPABILITY\r\n");
        EXPECT_EQ(transport->writes(), expected);
    }
}

// Capabilities that come with the greeting or the sign-in's completion are
// not asked for again; SASL-IR puts the PLAIN response on the command line.
TEST_F(IMAPSignInTest, CapabilitiesFromResponseCodesSaveRoundTrips) {
    // Base64 of the 22-byte PLAIN message (1 + 18 + 1 + 2).
    const std::string plain = base64::encode(std::string("\0alice@example.test\0pw", 22));
    struct Case {
        std::string greeting;
        std::vector<std::string> replies;
        std::vector<std::string> writes;
        std::string capabilityAfter; // one that only the last list names
    };
    // First, with capabilities and SASL-IR in the greeting and a completion code, no CAPABILITY
    // command is sent at all. Second, without SASL-IR the PLAIN response waits for the
    // continuation, and an untagged CAPABILITY during sign-in saves the later query. Third, a
    // lower-case code is recognised, but a completion without a code still costs Q2 CAPABILITY.
    // Fourth, CAPABILITYX is not recognised, so Q1 CAPABILITY is sent, and its list lacks
    // AUTH=PLAIN, so LOGIN is used.
    const std::vector<Case> cases = {
        {"* OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] ready\r\n",
         {"Q1 OK [CAPABILITY IMAP4rev1 MOVE] in\r\n"},
         {"Q1 AUTHENTICATE PLAIN " + plain + "\r\n"},
         "MOVE"},
        {"* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready\r\n",
         {"+\r\n", "* CAPABILITY IMAP4rev1 UIDPLUS\r\nQ1 OK in\r\n"},
         {"Q1 AUTHENTICATE PLAIN\r\n", plain + "\r\n"},
         "UIDPLUS"},
        {"* OK [capability imap4rev1 sasl-ir auth=plain] ready\r\n",
         {"Q1 OK in\r\n", "* CAPABILITY IMAP4rev1 ESEARCH\r\nQ2 OK\r\n"},
         {"Q1 AUTHENTICATE PLAIN " + plain + "\r\n", "Q2 CAPABILITY\r\n"},
         "ESEARCH"},
        // "[CAPABILITYX ...]" is another code.
        {"* OK [CAPABILITYX SASL-IR AUTH=PLAIN] ready\r\n",
         {"* CAPABILITY IMAP4rev1\r\nQ1 OK\r\n", "Q2 OK [CAPABILITY IMAP4rev1 ID] in\r\n"},
         {"Q1 CAPABILITY\r\n", "Q2 LOGIN \"alice@example.test\" \"pw\"\r\n"},
         "ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.greeting);
        transport = std::make_shared<ScriptedTransport>();
        transport->push(c.greeting);
        replies(c.replies);
        const auto client = connect();
        EXPECT_EQ(transport->writes(), c.writes);
        EXPECT_TRUE(client->hasCapability(c.capabilityAfter));
        // The list gathered after sign-in replaces the greeting's, so AUTH=PLAIN no longer shows.
        EXPECT_FALSE(client->hasCapability("AUTH=PLAIN"));
    }
}

// What the server said before TLS may have been changed on the way: it is
// asked again over TLS, and only that answer decides the sign-in.
TEST_F(IMAPSignInTest, CapabilitiesFromBeforeTLSAreDiscarded) {
    // Because the greeting's code already names STARTTLS, STARTTLS is sent as Q1 without a prior
    // CAPABILITY. Both that list and the one on the STARTTLS completion offer SASL-IR and
    // AUTH=PLAIN; they are dropped, and the Q2 answer over TLS names neither, so the client falls
    // back to LOGIN.
    transport->push("* OK [CAPABILITY IMAP4rev1 STARTTLS SASL-IR AUTH=PLAIN] ready\r\n");
    replies({"Q1 OK [CAPABILITY IMAP4rev1 SASL-IR AUTH=PLAIN] Begin TLS\r\n",
             "* CAPABILITY IMAP4rev1\r\nQ2 OK\r\n", "Q3 OK [CAPABILITY IMAP4rev1 MOVE] in\r\n"});
    const auto client = connect("pw", ConnectionSecurity::startTLS);
    EXPECT_EQ(transport->writes(),
              (std::vector<std::string>{"Q1 STARTTLS\r\n", "Q2 CAPABILITY\r\n",
                                        "Q3 LOGIN \"alice@example.test\" \"pw\"\r\n"}));
    EXPECT_TRUE(client->hasCapability("MOVE"));
}

TEST_F(IMAPSignInTest, OnlyATaggedNoMeansSignInAgain) {
    // The secret contains a quote, and every case checks that "s3cr" appears nowhere in what().
    const std::string secret = "s3cr\"et";
    struct Case {
        const char* what;
        std::vector<std::string> replies;
        MailError::Kind kind;
        std::string detail;
    };
    // Only a tagged NO yields notSignedIn, with an empty detail. BAD keeps the server's text as a
    // protocol error. An untagged BYE and a script that simply runs out both report the closed
    // connection. A tagged line with no status gives an empty detail. A BAD that echoes the base64
    // credential or the password has each occurrence replaced by an ellipsis.
    const std::vector<Case> cases = {
        {"NO",
         {"+\r\n", "Q2 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"},
         MailError::Kind::notSignedIn,
         ""},
        {"BAD",
         {"+\r\n", "Q2 BAD Invalid characters in Base64 response\r\n"},
         MailError::Kind::protocolError,
         "Invalid characters in Base64 response"},
        {"BYE",
         {"+\r\n", "* BYE Disconnected for inactivity\r\n"},
         MailError::Kind::protocolError,
         "The server closed the connection."},
        {"closed", {"+\r\n"}, MailError::Kind::protocolError, "The server closed the connection."},
        {"malformed", {"+\r\n", "Q2\r\n"}, MailError::Kind::protocolError, ""},
        {"BAD quoting the credentials",
         {"+\r\n", "Q2 BAD Bad response: " +
                       base64::encode(std::string("\0alice@example.test\0", 20) + secret) +
                       " for " + secret + "\r\n"},
         MailError::Kind::protocolError,
         "Bad response: \u2026 for \u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        transport = std::make_shared<ScriptedTransport>();
        transport->push(greeting);
        std::vector<std::string> script = {"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\nQ1 OK\r\n"};
        script.insert(script.end(), c.replies.begin(), c.replies.end());
        replies(script);
        const auto error = failure([&] { connect(secret); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->detail(), c.detail);
        EXPECT_EQ(std::string(error->what()).find("s3cr"), std::string::npos);
        EXPECT_TRUE(transport->closed());
    }
}

class IMAPXOAuth2Test : public IMAPSignInTest {
protected:
    test::TokenEndpoint endpoint;
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    UUID account = UUID::random();
    std::shared_ptr<TokenManager> tokens;

    // The stored token-1 is valid for another hour, so the first attempt uses it without a
    // refresh. The endpoint is primed to answer a single refresh with token-2.
    void SetUp() override {
        store->write(
            Credential::oauth(TokenSet{"token-1", "refresh", Date::now().addingSeconds(3600), {}}),
            account);
        endpoint.answer({200, R"({"access_token":"token-2","expires_in":3600})"});
        auto config = OAuthConfig::microsoft("cid", "x.y");
        // Points the token request at the local endpoint in place of the provider's URL.
        config.tokenURL = *URL::parse(endpoint.url());
        tokens =
            std::make_shared<TokenManager>(account, OAuthClient(config, endpoint.http()), store);
    }
    // The line the client must write for a given token: the xoauth2 response followed by CRLF.
    std::string response(const std::string& token) {
        return MailAuth::xoauth2("alice@example.test", token) + "\r\n";
    }
    std::unique_ptr<IMAPClient> connectOAuth() {
        return IMAPClient::connect(settings(), MailAuth::oauth(tokens), factory);
    }
    // Starts a fresh transport with the greeting and prepends the Q1 capability reply (XOAUTH2
    // offered by default) to the given replies.
    void script(std::vector<std::string> afterCapability,
                const std::string& capabilities = "IMAP4rev1 AUTH=XOAUTH2") {
        transport = std::make_shared<ScriptedTransport>();
        transport->push(greeting);
        afterCapability.insert(afterCapability.begin(),
                               "* CAPABILITY " + capabilities + "\r\nQ1 OK\r\n");
        replies(afterCapability);
    }
};

TEST_F(IMAPXOAuth2Test, FirstNoForcesOneRefresh) {
    // After the first continuation the server sends a second continuation with an error payload,
    // and the client answers it with an empty line. The tagged NO that follows triggers exactly
    // one refresh, and Q3 retries with token-2.
    script({"+ \r\n", "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n", "Q2 NO rejected\r\n", "+ \r\n", "Q3 OK\r\n",
            "Q4 OK\r\n"});
    connectOAuth();
    EXPECT_EQ(transport->writes(),
              (std::vector<std::string>{"Q1 CAPABILITY\r\n", "Q2 AUTHENTICATE XOAUTH2\r\n",
                                        response("token-1"), "\r\n", "Q3 AUTHENTICATE XOAUTH2\r\n",
                                        response("token-2"), "Q4 CAPABILITY\r\n"}));
    EXPECT_EQ(endpoint.received().size(), 1u);
}

TEST_F(IMAPXOAuth2Test, SecondNoIsSignInAgain) {
    // The retry after the refresh also gets NO, so the client gives up with notSignedIn instead of
    // refreshing again.
    script({"+ \r\n", "Q2 NO rejected\r\n", "+ \r\n", "Q3 NO rejected again\r\n"});
    const auto error = failure([&] { connectOAuth(); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MailError::Kind::notSignedIn);
    EXPECT_TRUE(transport->closed());
}

TEST_F(IMAPXOAuth2Test, OtherFailuresAreNotRetried) {
    struct Case {
        const char* what;
        std::function<void()> script;
        std::string detail;
    };
    // The BAD case's text contains token-1, and what() must show an ellipsis in its place. "not
    // offered" lists only AUTH=PLAIN, so OAuth sign-in is refused before any AUTHENTICATE.
    const std::vector<Case> cases = {
        {"BAD",
         [&] {
             script({"+ \r\n", "Q2 BAD token-1 is malformed\r\n"});
         },
         "Mail protocol error: \u2026 is malformed"},
        {"BYE",
         [&] {
             script({"+ \r\n", "* BYE going away\r\n"});
         },
         "Mail protocol error: The server closed the connection."},
        {"not offered", [&] { script({}, "IMAP4rev1 AUTH=PLAIN"); },
         "The server doesn't accept OAuth sign-in."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.script();
        const auto error = failure([&] { connectOAuth(); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->what(), c.detail);
        EXPECT_TRUE(transport->closed());
    }
    // None of these failures caused a token request.
    EXPECT_TRUE(endpoint.received().empty());

    // A network failure during the first attempt passes through unchanged.
    script({"+ \r\n"});
    // With the hook cleared, the capability reply is queued up front and followed by a read error.
    // The client reads the greeting and the capability, sends AUTHENTICATE, and its next read
    // fails.
    transport->onWrite = nullptr;
    transport->push("* CAPABILITY IMAP4rev1 AUTH=XOAUTH2\r\nQ1 OK\r\n")
        .pushError(NetworkError("Reading from the server failed (Network is unreachable)."));
    // The NetworkError is not converted into a MailError, and no refresh or retry with token-2
    // follows.
    EXPECT_THROW(connectOAuth(), NetworkError);
    EXPECT_TRUE(endpoint.received().empty());
    EXPECT_EQ(transport->written().find("token-2"), std::string::npos);
}

} // namespace
} // namespace qp
