// SMTPClient against a real SMTP server (aiosmtpd) on loopback.
#include "auth/TokenEndpoint.hpp"
#include "auth/TokenManager.hpp"
#include "mime/MessageComposer.hpp"
#include "model/MailError.hpp"
#include "net/MailTransports.hpp"
#include "net/NetworkError.hpp"
#include "smtp/SMTPClient.hpp"
#include "storage/InMemorySecretStore.hpp"
#include "support/SMTPTestServer.hpp"

#include <algorithm>
#include <gtest/gtest.h>

namespace qp {
namespace {

using test::SMTPTestServer;

// The one account the test server accepts. Its only accepted OAuth token is "fresh-token".
const std::string user = "alice@example.com";
const std::string password = "correct horse battery staple";

// Password and token accounts for user, and a recipient the server refuses at RCPT.
SMTPTestServer::Options serverOptions() {
    SMTPTestServer::Options options;
    options.passwords = {{user, password}};
    options.oauthTokens = {{user, {"fresh-token"}}};
    options.refusedRecipients = {"nobody@example.com"};
    return options;
}

// Keeps only the verbs, so that command order can be compared apart from arguments.
std::vector<std::string> verbs(const std::vector<SMTPTestServer::Command>& commands) {
    std::vector<std::string> result;
    for (const auto& command : commands) {
        result.push_back(command.verb);
    }
    return result;
}

class SMTPClientServerTest : public ::testing::Test {
protected:
    // Tests get these default options unless a subclass passes others. The factory trusts the
    // server's CA.
    explicit SMTPClientServerTest(SMTPTestServer::Options options = serverOptions())
        : server(std::move(options)),
          factory(MailTransports::trusting(server.caCertificate().string())) {}

    ServerSettings settings(ConnectionSecurity security = ConnectionSecurity::startTLS) {
        ServerSettings s;
        s.username = user;
        s.smtpHost = "127.0.0.1";
        s.smtpSecurity = security;
        // Implicit TLS uses the server's TLS port, and any other security its STARTTLS port. The
        // plain port is only chosen by setting it explicitly.
        s.smtpPort = security == ConnectionSecurity::tls ? server.tlsPort() : server.startTLSPort();
        return s;
    }

    // Runs the call, expects it to fail with the MailError of `kind`, and
    // returns the error's text.
    template <typename Call> std::string failure(MailError::Kind kind, Call call) {
        try {
            call();
        } catch (const MailError& error) {
            EXPECT_EQ(error.kind(), kind) << error.what();
            return error.what();
        }
        // When the call returns normally, the test is marked failed and an empty text is returned,
        // so the caller's text comparison fails too.
        ADD_FAILURE() << "no error";
        return {};
    }

    // The client hung up: the server saw the connection end without waiting
    // for its own time-out.
    void expectClosed(int connections = 1) {
        // Waits for the given count of closed connections on the server side.
        EXPECT_TRUE(server.waitForClosedConnections(connections));
    }

    SMTPTestServer server;
    MailTransportFactory factory;
};

TEST_F(SMTPClientServerTest, SendsOverSTARTTLSWithPlainAndTheEnvelopeAsGiven) {
    OutgoingMessage message;
    message.from = EmailAddress(std::string("Alice"), user);
    message.to = {EmailAddress({}, "bob@example.com"), EmailAddress({}, "carol@example.com")};
    message.cc = {EmailAddress({}, "bob@example.com")};
    message.subject = "Quarterly numbers";
    // The body holds dot lines and a bare CR, so both composition and dot stuffing have work to
    // do.
    message.body = "Hi Bob,\n.\n..the figures follow.\nA line with a bare\rCR.\n";
    // Bcc goes in the envelope only: the text is composed without it.
    const std::string composed = MessageComposer::build(message, Date::now());
    // The envelope repeats one address and adds one that the text never names, and it is sent as
    // given, one RCPT per entry.
    const std::vector<std::string> envelope = {"bob@example.com", "carol@example.com",
                                               "bob@example.com", "dave@example.com"};

    SMTPClient::send(settings(), MailAuth::password(password), factory, user, envelope, composed);

    ASSERT_TRUE(server.waitForMessages(1));
    const auto arrived = server.messages().at(0);
    EXPECT_EQ(arrived.sender, user);
    EXPECT_EQ(arrived.recipients, envelope);
    EXPECT_EQ(arrived.login, user);
    // The composer writes CR LF throughout; what arrives, dot-unstuffed, is
    // the text as given.
    ASSERT_TRUE(composed.ends_with("\r\n"));
    // After the server removes the doubled dots, the data equals the composed text byte for byte.
    EXPECT_EQ(arrived.data, composed);
    EXPECT_EQ(arrived.data.find("dave@"), std::string::npos);
    EXPECT_EQ(arrived.data.find("\nBcc:"), std::string::npos);

    expectClosed();
    // A successful delivery ends with QUIT.
    EXPECT_EQ(verbs(server.commands(1)),
              (std::vector<std::string>{"EHLO", "STARTTLS", "EHLO", "AUTH", "MAIL", "RCPT", "RCPT",
                                        "RCPT", "RCPT", "DATA", "QUIT"}));
    const auto commands = server.commands(1);
    // The EHLO argument is the host's address in brackets.
    EXPECT_EQ(commands[0].argument, "[127.0.0.1]");
    EXPECT_EQ(commands[4].argument, "FROM:<" + user + ">");
    EXPECT_EQ(commands[5].argument, "TO:<bob@example.com>");
    // The server offers LOGIN PLAIN XOAUTH2: PLAIN is preferred.
    ASSERT_EQ(server.authentications().size(), 1u);
    EXPECT_EQ(server.authentications()[0].mechanism, "PLAIN");
    EXPECT_EQ(server.authentications()[0].secret, password);
}

TEST_F(SMTPClientServerTest, LineEndsAndDotsArriveAsWritten) {
    // Bare LF and bare CR both end lines; lines of dots survive the
    // transparency procedure; no line of the text ends the data early.
    const std::string text = "Subject: dots\n\n.\n..\n.leading\r\nbare.\r.after-cr\n"
                             "last line without end";
    // Implicit TLS this time, so the same data rules are checked without STARTTLS.
    SMTPClient::send(settings(ConnectionSecurity::tls), MailAuth::password(password), factory, user,
                     {"bob@example.com"}, text);
    ASSERT_TRUE(server.waitForMessages(1));
    // Each line ends in CR LF, and the last line, which had no line end, gains one.
    EXPECT_EQ(server.messages().at(0).data,
              "Subject: dots\r\n\r\n.\r\n..\r\n.leading\r\nbare.\r\n.after-cr\r\n"
              "last line without end\r\n");
}

TEST_F(SMTPClientServerTest, InternationalAddressesGoOnTheWireAsUTF8) {
    const std::string recipient = "j\u00FCrgen@b\u00FCcher.example";
    SMTPClient::send(settings(), MailAuth::password(password), factory, user, {recipient},
                     "Subject: x\r\n\r\nx\r\n");
    ASSERT_TRUE(server.waitForMessages(1));
    // A non-ASCII recipient reaches the envelope unchanged.
    EXPECT_EQ(server.messages().at(0).recipients, std::vector<std::string>{recipient});
}

TEST_F(SMTPClientServerTest, VerifySignsInAndSaysGoodbye) {
    SMTPClient::verify(settings(ConnectionSecurity::tls), MailAuth::password(password), factory);
    expectClosed();
    // verify stops after sign-in: no MAIL, RCPT or DATA, just QUIT.
    EXPECT_EQ(verbs(server.commands(1)), (std::vector<std::string>{"EHLO", "AUTH", "QUIT"}));
    EXPECT_TRUE(server.messages().empty());
}

TEST_F(SMTPClientServerTest, RejectedPasswordNeedsSignInAgain) {
    // PLAIN on the submission port; the refusal is 535 either way.
    EXPECT_EQ(
        failure(MailError::Kind::notSignedIn,
                [&] { SMTPClient::verify(settings(), MailAuth::password("wrong"), factory); }),
        MailError::notSignedIn().what());
    // After the refusal the client hangs up without sending QUIT.
    expectClosed(1);
    EXPECT_EQ(verbs(server.commands(1)),
              (std::vector<std::string>{"EHLO", "STARTTLS", "EHLO", "AUTH"}));
    ASSERT_EQ(server.authentications().size(), 1u);
    EXPECT_FALSE(server.authentications()[0].accepted);
}

TEST_F(SMTPClientServerTest, RefusedRecipientStopsTheDelivery) {
    const auto text = failure(MailError::Kind::protocolError, [&] {
        SMTPClient::send(settings(), MailAuth::password(password), factory, user,
                         {"bob@example.com", "nobody@example.com", "carol@example.com"},
                         "Subject: x\r\n\r\nx\r\n");
    });
    // The second recipient's 550 ends the send, and the third recipient is never offered.
    EXPECT_EQ(text, "Mail protocol error: The mail server said: 550 5.1.1 <nobody@example.com>: "
                    "Recipient address rejected: User unknown");
    expectClosed();
    // The first recipient was sent; nothing after the refusal, not even QUIT.
    const auto commands = server.commands(1);
    EXPECT_EQ(verbs(commands), (std::vector<std::string>{"EHLO", "STARTTLS", "EHLO", "AUTH", "MAIL",
                                                         "RCPT", "RCPT"}));
    EXPECT_EQ(commands[5].argument, "TO:<bob@example.com>");
    EXPECT_TRUE(server.messages().empty());
}

TEST_F(SMTPClientServerTest, InvalidAddressIsRefusedBeforeItsCommand) {
    // The address contains CR LF and would add its own RCPT line. It is refused after the first
    // recipient's RCPT has already gone out.
    const std::string injected = "bob@example.com>\r\nRCPT TO:<evil@example.net";
    EXPECT_EQ(failure(MailError::Kind::unsupported,
                      [&] {
                          SMTPClient::send(settings(), MailAuth::password(password), factory, user,
                                           {"carol@example.com", injected}, "x");
                      }),
              "\u201C" + injected + "\u201D isn\u2019t a valid email address.");
    expectClosed();
    EXPECT_EQ(verbs(server.commands(1)),
              (std::vector<std::string>{"EHLO", "STARTTLS", "EHLO", "AUTH", "MAIL", "RCPT"}));
    EXPECT_EQ(server.commands(1).back().argument, "TO:<carol@example.com>");
}

TEST_F(SMTPClientServerTest, STARTTLSThatIsNotOfferedIsRefused) {
    auto plain = settings();
    plain.smtpPort = server.plainPort();
    // The plain port offers no STARTTLS, so the client stops after the first EHLO.
    EXPECT_EQ(failure(MailError::Kind::unsupported,
                      [&] { SMTPClient::verify(plain, MailAuth::password(password), factory); }),
              "127.0.0.1 doesn't offer STARTTLS. Try SSL/TLS (usually port 465).");
    expectClosed();
    EXPECT_EQ(verbs(server.commands(1)), std::vector<std::string>{"EHLO"});
}

TEST_F(SMTPClientServerTest, AnUntrustedCertificateFailsTheUpgrade) {
    // The system's trust store does not know the test CA.
    EXPECT_THROW(
        SMTPClient::verify(settings(), MailAuth::password(password), MailTransports::network()),
        NetworkError);
    expectClosed();
    EXPECT_EQ(verbs(server.commands(1)), (std::vector<std::string>{"EHLO", "STARTTLS"}));
    EXPECT_TRUE(server.authentications().empty());
}

TEST(SMTPClientMechanisms, LoginWhenPlainIsNotOffered) {
    auto options = serverOptions();
    // With only LOGIN offered, the password goes through LOGIN.
    options.mechanisms = {"LOGIN"};
    SMTPTestServer server(options);
    ServerSettings s;
    s.username = user;
    s.smtpHost = "127.0.0.1";
    s.smtpPort = server.tlsPort();
    s.smtpSecurity = ConnectionSecurity::tls;
    const auto factory = MailTransports::trusting(server.caCertificate().string());

    SMTPClient::send(s, MailAuth::password(password), factory, user, {"bob@example.com"}, "x");
    ASSERT_TRUE(server.waitForMessages(1));
    ASSERT_EQ(server.authentications().size(), 1u);
    EXPECT_EQ(server.authentications()[0].mechanism, "LOGIN");
    EXPECT_EQ(server.authentications()[0].secret, password);

    // A wrong password answered 535 after LOGIN's challenges.
    try {
        SMTPClient::verify(s, MailAuth::password("wrong"), factory);
        ADD_FAILURE() << "signed in";
    } catch (const MailError& error) {
        EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
    }
    // Two closed connections: one from the send and one from the failed verify.
    ASSERT_TRUE(server.waitForClosedConnections(2));
    ASSERT_EQ(server.authentications().size(), 2u);
    EXPECT_EQ(server.authentications()[1].secret, "wrong");
}

TEST(SMTPClientMechanisms, NoPasswordMechanismOffered) {
    auto options = serverOptions();
    // Offering only XOAUTH2 or nothing at all is refused before any AUTH command is sent.
    for (const auto& mechanisms :
         {std::vector<std::string>{"XOAUTH2"}, std::vector<std::string>{}}) {
        options.mechanisms = mechanisms;
        SMTPTestServer server(options);
        ServerSettings s;
        s.username = user;
        s.smtpHost = "127.0.0.1";
        s.smtpPort = server.tlsPort();
        try {
            SMTPClient::verify(s, MailAuth::password(password),
                               MailTransports::trusting(server.caCertificate().string()));
            ADD_FAILURE() << "signed in";
        } catch (const MailError& error) {
            EXPECT_EQ(error.kind(), MailError::Kind::unsupported);
            EXPECT_STREQ(error.what(), "127.0.0.1 doesn't accept password sign-in.");
        }
        EXPECT_TRUE(server.waitForClosedConnections(1));
        EXPECT_TRUE(server.authentications().empty());
    }
}

// OAuth accounts: tokens from a TokenManager whose refresh goes to a scripted
// token endpoint.
class SMTPClientOAuthTest : public SMTPClientServerTest {
protected:
    // By default all three mechanisms are offered. The stored token "stale-token" is one the
    // server refuses, and each test queues its own refresh answer.
    explicit SMTPClientOAuthTest(std::vector<std::string> mechanisms = {"PLAIN", "LOGIN",
                                                                        "XOAUTH2"})
        : SMTPClientServerTest(offering(std::move(mechanisms))) {
        auto config = OAuthConfig::microsoft("cid", "x.y");
        config.tokenURL = *URL::parse(endpoint.url());
        store->write(
            Credential::oauth(TokenSet{
                "stale-token", std::string("refresh"), Date::now().addingSeconds(3600), {}}),
            account);
        tokens =
            std::make_shared<TokenManager>(account, OAuthClient(config, endpoint.http()), store);
    }
    static SMTPTestServer::Options offering(std::vector<std::string> mechanisms) {
        auto options = serverOptions();
        options.mechanisms = std::move(mechanisms);
        return options;
    }

    test::TokenEndpoint endpoint;
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    UUID account = UUID::random();
    std::shared_ptr<TokenManager> tokens;
};

// The stale token is refused, one refresh yields the accepted token, and both attempts share one
// connection.
TEST_F(SMTPClientOAuthTest, RefusedTokenIsRefreshedOnceAndSignsIn) {
    endpoint.answer({200, R"({"access_token":"fresh-token","expires_in":3600})"});
    SMTPClient::send(settings(), MailAuth::oauth(tokens), factory, user, {"bob@example.com"},
                     "Subject: x\r\n\r\nx\r\n");
    ASSERT_TRUE(server.waitForMessages(1));
    const auto attempts = server.authentications();
    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].mechanism, "XOAUTH2");
    EXPECT_EQ(attempts[0].user, user);
    EXPECT_EQ(attempts[0].secret, "stale-token");
    EXPECT_FALSE(attempts[0].accepted);
    EXPECT_EQ(attempts[1].secret, "fresh-token");
    EXPECT_TRUE(attempts[1].accepted);
    // Both attempts on one connection.
    EXPECT_EQ(attempts[0].connection, attempts[1].connection);
    EXPECT_EQ(endpoint.received().size(), 1u);
    EXPECT_EQ(server.messages()[0].login, user);
}

// The refreshed token is refused too. After two attempts and a single refresh the result is
// notSignedIn, with no QUIT.
TEST_F(SMTPClientOAuthTest, TwoRefusedTokensNeedSignInAgain) {
    endpoint.answer({200, R"({"access_token":"also-stale","expires_in":3600})"});
    EXPECT_EQ(failure(MailError::Kind::notSignedIn,
                      [&] { SMTPClient::verify(settings(), MailAuth::oauth(tokens), factory); }),
              MailError::notSignedIn().what());
    expectClosed();
    EXPECT_EQ(server.authentications().size(), 2u);
    EXPECT_EQ(endpoint.received().size(), 1u);
    const auto sent = verbs(server.commands(1));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "QUIT"), 0);
}

// A refresh answered with 400 invalid_grant ends the sign-in after a single attempt.
TEST_F(SMTPClientOAuthTest, AFailedRefreshPassesOn) {
    endpoint.answer({400, R"({"error":"invalid_grant"})"});
    // The refresh's own error (invalid_grant: sign in again) reaches the caller.
    EXPECT_EQ(failure(MailError::Kind::notSignedIn,
                      [&] { SMTPClient::verify(settings(), MailAuth::oauth(tokens), factory); }),
              MailError::notSignedIn().what());
    expectClosed();
    EXPECT_EQ(server.authentications().size(), 1u);
}

class SMTPClientOAuthWithoutXOAUTH2Test : public SMTPClientOAuthTest {
protected:
    SMTPClientOAuthWithoutXOAUTH2Test() : SMTPClientOAuthTest({"PLAIN", "LOGIN"}) {}
};

TEST_F(SMTPClientOAuthWithoutXOAUTH2Test, RefusedBeforeAnyTokenIsAskedFor) {
    // With the stored credential gone, any token request would fail. The unsupported error
    // therefore shows that the mechanism is checked before a token is asked for.
    store->remove(account); // asking for a token would fail differently
    EXPECT_EQ(failure(MailError::Kind::unsupported,
                      [&] { SMTPClient::verify(settings(), MailAuth::oauth(tokens), factory); }),
              "127.0.0.1 doesn't accept OAuth sign-in.");
    expectClosed();
    EXPECT_TRUE(server.authentications().empty());
}

} // namespace
} // namespace qp
