// SMTPClient against scripted peers: answers that no real server gives.
#include "auth/TokenEndpoint.hpp"
#include "auth/TokenManager.hpp"
#include "model/MailError.hpp"
#include "net/MailTransports.hpp"
#include "smtp/SMTPClient.hpp"
#include "smtp/ScriptedSMTPPeer.hpp"
#include "storage/InMemorySecretStore.hpp"
#include "support/ScriptedTransport.hpp"

#include <gtest/gtest.h>
#include <variant>

namespace qp {
namespace {

using test::ScriptedSMTPPeer;
using Talk = ScriptedSMTPPeer::Talk;

// The certificate set is built on first use and shared by every peer in the file, so no test has
// to make its own.
const test::TestCertificates& certificates() {
    static const test::TestCertificates shared;
    return shared;
}

// The factory trusts the test CA, so the TLS handshake with each scripted peer's certificate
// succeeds.
MailTransportFactory factory() {
    return MailTransports::trusting(certificates().caCertificate().string());
}

// Points at the loopback peer. Security defaults to implicit TLS, which is what the scripts that
// start with signIn or talk.open expect.
ServerSettings settingsFor(int port, ConnectionSecurity security = ConnectionSecurity::tls) {
    ServerSettings s;
    s.username = "alice@example.com";
    s.smtpHost = "127.0.0.1";
    s.smtpPort = port;
    s.smtpSecurity = security;
    return s;
}

const MailAuth password = MailAuth::password("secret");

// The MailError a call ends with (kind and text), or none.
std::optional<std::pair<MailError::Kind, std::string>> errorOf(const std::function<void()>& call) {
    // Only MailError is caught. Any other exception leaves errorOf and fails the test on its own.
    try {
        call();
    } catch (const MailError& error) {
        return std::pair{error.kind(), std::string(error.what())};
    }
    return std::nullopt;
}

std::pair<MailError::Kind, std::string> protocolError(const std::string& detail) {
    // A protocol error's what() is the detail with this prefix in front, so expectations are built
    // here and compared whole.
    return {MailError::Kind::protocolError, "Mail protocol error: " + detail};
}

// The expected text is taken from MailError::notSignedIn() itself, so these tests follow that
// message if it changes.
const std::pair<MailError::Kind, std::string> notSignedIn{MailError::Kind::notSignedIn,
                                                          MailError::notSignedIn().what()};

// Signed in with PLAIN over implicit TLS.
void signIn(Talk& talk) {
    // The peer greets and offers only PLAIN. The client's next line is taken as its AUTH command
    // and accepted with 235.
    talk.open({"scripted.test", "AUTH PLAIN"});
    talk.line();
    talk.reply("235 2.7.0 Accepted");
}

// Each case feeds raw bytes to a fresh Session and reads a single reply directly, without greeting
// or sign-in. expected holds either the parsed reply or the error detail.
TEST(SMTPClientReplies, ReadsCodesAndTexts) {
    struct Case {
        const char* name;
        std::string bytes;
        std::variant<SMTPClient::Reply, std::string> expected; // reply or error text
    };
    // longest holds 998 continuation lines. Followed by "250 end" that makes 999 lines, which are
    // accepted; one more continuation makes 1,000, which is refused as too long.
    std::string longest;
    for (int i = 0; i < 998; ++i) {
        longest += "250-line\r\n";
    }
    // The code is three leading characters read as a number, so "+25" reads as 25. An odd fourth
    // character ends the reply like a space does, and the last line's code wins. Invalid UTF-8
    // becomes U+FFFD, and two-character or non-ASCII codes are refused.
    const Case cases[] = {
        {"continued", "250-first\r\n250 last\r\n", SMTPClient::Reply{250, {"first", "last"}}},
        {"three characters", "250\r\n", SMTPClient::Reply{250, {""}}},
        {"odd fourth character ends it", "250x\r\n", SMTPClient::Reply{250, {""}}},
        {"last line's code counts", "250-a\r\n550 b\r\n", SMTPClient::Reply{550, {"a", "b"}}},
        {"bare LF line ends", "250-a\n250 b\n", SMTPClient::Reply{250, {"a", "b"}}},
        {"signed code", "+25 x\r\n", SMTPClient::Reply{25, {"x"}}},
        {"malformed UTF-8 replaced", "250 caf\xC3\xA9 \xFF\r\n",
         SMTPClient::Reply{250, {"caf\u00E9 \uFFFD"}}},
        {"999 lines", longest + "250 end\r\n",
         SMTPClient::Reply{250,
                           [] {
                               std::vector<std::string> lines(998, "line");
                               lines.push_back("end");
                               return lines;
                           }()}},
        {"1,000 lines", longest + "250-line\r\n250 end\r\n", "SMTP reply too long."},
        {"two characters", "25\r\n", "Unexpected SMTP reply."},
        {"no number", "ab c\r\n", "Unexpected SMTP reply."},
        {"space inside the code", "2 5 x\r\n", "Unexpected SMTP reply."},
        {"two signs", "+-5 x\r\n", "Unexpected SMTP reply."},
        {"non-ASCII digits", "\uFF12\uFF15\uFF10 x\r\n", "Unexpected SMTP reply."},
        {"closed before a reply", "", "The server closed the connection."},
    };
    for (const auto& c : cases) {
        // A new peer per case, so bytes left over from one row cannot reach the next.
        ScriptedSMTPPeer peer(certificates(), [&](Talk& talk) { talk.send(c.bytes); });
        const auto transport = factory()("127.0.0.1", peer.port(), false);
        SMTPClient::Session session(transport);
        try {
            const auto reply = session.readReply();
            const auto* expected = std::get_if<SMTPClient::Reply>(&c.expected);
            // Getting a reply where an error was expected stops the test here.
            ASSERT_NE(expected, nullptr) << c.name;
            EXPECT_EQ(reply.code, expected->code) << c.name;
            EXPECT_EQ(reply.lines, expected->lines) << c.name;
        } catch (const MailError& error) {
            const auto* expected = std::get_if<std::string>(&c.expected);
            ASSERT_NE(expected, nullptr) << c.name << ": " << error.what();
            // detail() is compared, which is the text without the protocol-error prefix.
            EXPECT_EQ(error.detail(), *expected) << c.name;
        }
        // Closing lets the peer's script finish before the next row.
        transport->close();
    }
}

TEST(SMTPClientReplies, AThousandLineGreetingFailsAndCloses) {
    // 999 "220-" lines plus "220 hello" make 1,000 lines, one past the 999 that ReadsCodesAndTexts
    // accepts. The greeting alone therefore fails.
    ScriptedSMTPPeer peer(certificates(), [](Talk& talk) {
        talk.startTLS();
        std::string reply;
        for (int i = 0; i < 999; ++i) {
            reply += "220-hello\r\n";
        }
        talk.send(reply + "220 hello\r\n");
        talk.drain();
    });
    EXPECT_EQ(errorOf([&] { SMTPClient::verify(settingsFor(peer.port()), password, factory()); }),
              protocolError("SMTP reply too long."));
    // Nothing was sent, and the client hung up (or the script would still wait).
    EXPECT_TRUE(peer.received().empty());
}

// A multi-line server answer is joined with spaces, and the text after the code is cut to 300
// characters.
TEST(SMTPClientReplies, ServerTextIsJoinedAndCutTo300Characters) {
    const std::string long400(400, 'x');
    const std::pair<std::string, std::string> cases[] = {
        {"550-first\r\n550 second", "550 first second"},
        {"550 " + long400, "550 " + long400.substr(0, 300)},
        // Characters, not bytes: each is two bytes here.
        {"550 " +
             [] {
                 std::string s;
                 for (int i = 0; i < 301; ++i) {
                     s += "\u00E9";
                 }
                 return s;
             }(),
         "550 " +
             [] {
                 std::string s;
                 for (int i = 0; i < 300; ++i) {
                     s += "\u00E9";
                 }
                 return s;
             }()},
    };
    for (const auto& [reply, said] : cases) {
        // After sign-in, the next command (MAIL) gets 250, and the one after that gets the case's
        // reply as a refusal.
        ScriptedSMTPPeer peer(certificates(), [&](Talk& talk) {
            signIn(talk);
            talk.line();
            talk.reply("250 ok");
            talk.line();
            talk.reply(reply);
            talk.drain();
        });
        EXPECT_EQ(errorOf([&] {
                      SMTPClient::send(settingsFor(peer.port()), password, factory(),
                                       "alice@example.com", {"bob@example.com"}, "x");
                  }),
                  protocolError("The mail server said: " + said));
    }
}

// Only 535, 534 and 530 answers to AUTH become notSignedIn. Other codes are protocol errors that
// carry the server's text, and a hang-up is reported in the outgoing server's name.
TEST(SMTPClientSignIn, OnlyARefusalOfTheCredentialsNeedsSignInAgain) {
    struct Case {
        std::string answer; // to AUTH PLAIN; empty: the server hangs up
        std::pair<MailError::Kind, std::string> error;
    };
    const Case cases[] = {
        {"535 5.7.8 Authentication credentials invalid", notSignedIn},
        {"534 5.7.9 Please log in with your web browser", notSignedIn},
        {"530 5.7.0 Authentication required", notSignedIn},
        {"454 4.7.0 Temporary authentication failure",
         protocolError("The mail server said: 454 4.7.0 Temporary authentication failure")},
        {"501 5.5.2 Syntax error", protocolError("The mail server said: 501 5.5.2 Syntax error")},
        // A server that echoes the command shows no credentials.
        {"501 5.5.4 Bad: AUTH PLAIN AGFsaWNlQGV4YW1wbGUuY29tAHNlY3JldA== (secret)",
         protocolError("The mail server said: 501 5.5.4 Bad: AUTH PLAIN \u2026 (\u2026)")},
        {"",
         {MailError::Kind::protocolError,
          "The outgoing mail server 127.0.0.1 closed the connection."}},
        {"xyz", protocolError("Unexpected SMTP reply.")},
    };
    for (const auto& c : cases) {
        ScriptedSMTPPeer peer(certificates(), [&](Talk& talk) {
            // LOGIN and PLAIN are both offered, and the client picks PLAIN.
            talk.open({"scripted.test", "AUTH LOGIN PLAIN"});
            talk.line();
            // With an empty answer the script returns without replying, so the client sees the
            // connection close.
            if (!c.answer.empty()) {
                talk.reply(c.answer);
                talk.drain();
            }
        });
        EXPECT_EQ(
            errorOf([&] { SMTPClient::verify(settingsFor(peer.port()), password, factory()); }),
            c.error)
            << c.answer;
        // PLAIN, the preferred one; no QUIT after a failure.
        ASSERT_EQ(peer.received().size(), 2u) << c.answer;
        // PLAIN's credentials ride on the AUTH line itself, so no challenge round trip is needed.
        EXPECT_EQ(peer.received()[1], "AUTH PLAIN AGFsaWNlQGV4YW1wbGUuY29tAHNlY3JldA==");
    }
}

// LOGIN takes three lines: AUTH LOGIN, then the encoded user name and the encoded password, each
// sent after a 334 challenge.
TEST(SMTPClientSignIn, LoginStepsAndMechanismNames) {
    struct Case {
        std::string authLine;
        std::string passwordAnswer;
        std::optional<std::pair<MailError::Kind, std::string>> error;
    };
    // "AUTH=PLAIN" is no PLAIN: names are whole pieces of the line.
    const Case cases[] = {
        {"AUTH=PLAIN LOGIN", "235 ok", std::nullopt},
        {"AUTH LOGIN", "535 5.7.8 no", notSignedIn},
        {"AUTH LOGIN", "454 4.7.0 later", protocolError("The mail server said: 454 4.7.0 later")},
    };
    for (const auto& c : cases) {
        ScriptedSMTPPeer peer(certificates(), [&](Talk& talk) {
            talk.open({"scripted.test", c.authLine});
            talk.line();
            talk.reply("334 VXNlcm5hbWU6");
            talk.line();
            talk.reply("334 UGFzc3dvcmQ6");
            talk.line();
            talk.reply(c.passwordAnswer);
            // The script answers QUIT only if a further line arrives, which happens after a 235.
            if (talk.line()) {
                talk.reply("221 bye");
            }
            talk.drain();
        });
        EXPECT_EQ(
            errorOf([&] { SMTPClient::verify(settingsFor(peer.port()), password, factory()); }),
            c.error)
            << c.authLine << " / " << c.passwordAnswer;
        const auto& sent = peer.received();
        ASSERT_GE(sent.size(), 4u);
        EXPECT_EQ(sent[1], "AUTH LOGIN");
        // The two encoded lines are fixed by the settings' user name and the shared password.
        EXPECT_EQ(sent[2], "YWxpY2VAZXhhbXBsZS5jb20=");
        EXPECT_EQ(sent[3], "c2VjcmV0");
        // A failure leaves four lines (EHLO, AUTH LOGIN and the two answers); a success adds QUIT
        // as the fifth.
        EXPECT_EQ(sent.size(), c.error ? 4u : 5u);
    }
}

// The offer is in lower case and PLAIN is still recognised and chosen.
TEST(SMTPClientSignIn, MechanismsAreMatchedWithoutRegardToCase) {
    ScriptedSMTPPeer peer(certificates(), [](Talk& talk) {
        talk.open({"scripted.test", "auth login plain"});
        talk.line();
        talk.reply("235 ok");
        talk.line();
        talk.reply("221 bye");
        talk.drain();
    });
    SMTPClient::verify(settingsFor(peer.port()), password, factory());
    // Only the mechanism prefix is checked, not the encoded credentials.
    EXPECT_EQ(peer.received().at(1).substr(0, 11), "AUTH PLAIN ");
}

class SMTPClientXOAUTH2 : public ::testing::Test {
protected:
    // The store holds the token "first", valid for an hour. The endpoint's queued answer returns
    // "second" if a refresh is asked for.
    SMTPClientXOAUTH2() {
        auto config = OAuthConfig::microsoft("cid", "x.y");
        config.tokenURL = *URL::parse(endpoint.url());
        store->write(Credential::oauth(TokenSet{
                         "first", std::string("refresh"), Date::now().addingSeconds(3600), {}}),
                     account);
        tokens =
            std::make_shared<TokenManager>(account, OAuthClient(config, endpoint.http()), store);
        endpoint.answer({200, R"({"access_token":"second","expires_in":3600})"});
    }

    // The full AUTH line the client is expected to send for a token, built by MailAuth::xoauth2.
    static std::string initial(const std::string& token) {
        return "AUTH XOAUTH2 " + MailAuth::xoauth2("alice@example.com", token);
    }

    test::TokenEndpoint endpoint;
    std::shared_ptr<InMemorySecretStore> store = std::make_shared<InMemorySecretStore>();
    UUID account = UUID::random();
    std::shared_ptr<TokenManager> tokens;
};

// A 334 challenge to XOAUTH2 gets an empty line from the client, and the 454 that follows is
// final. There is no refresh, no second attempt and no QUIT.
TEST_F(SMTPClientXOAUTH2, AnswersOtherThanARefusalAreNotRetried) {
    ScriptedSMTPPeer peer(certificates(), [](Talk& talk) {
        talk.open({"scripted.test", "AUTH XOAUTH2"});
        talk.line();
        talk.reply("334 eyJzdGF0dXMiOiI0MDAifQ==");
        talk.line();
        talk.reply("454 4.7.0 Try again later (token first)");
        talk.drain();
    });
    EXPECT_EQ(errorOf([&] {
                  SMTPClient::verify(settingsFor(peer.port()), MailAuth::oauth(tokens), factory());
              }),
              protocolError("The mail server said: 454 4.7.0 Try again later (token \u2026)"));
    // The empty string is the client's answer to the 334 challenge, and the token in the server's
    // text is hidden as well.
    EXPECT_EQ(peer.received(),
              (std::vector<std::string>{"EHLO [127.0.0.1]", initial("first"), ""}));
    // The token endpoint was never asked, so the token was not refreshed.
    EXPECT_TRUE(endpoint.received().empty());
}

TEST_F(SMTPClientXOAUTH2, PlainRefusalThenAcceptanceAfterTheChallenge) {
    // The first attempt refused without a challenge; the second accepted
    // after one.
    ScriptedSMTPPeer peer(certificates(), [](Talk& talk) {
        // With PLAIN and XOAUTH2 both offered, the OAuth account uses XOAUTH2. A 535 refusal leads
        // to one refresh and a retry on the same connection.
        talk.open({"scripted.test", "AUTH PLAIN XOAUTH2"});
        talk.line();
        talk.reply("535 5.7.8 Username and Password not accepted");
        talk.line();
        talk.reply("334 eyJzdGF0dXMiOiI0MDAifQ==");
        talk.line();
        talk.reply("235 2.7.0 Accepted");
        talk.line();
        talk.reply("221 bye");
        talk.drain();
    });
    SMTPClient::verify(settingsFor(peer.port()), MailAuth::oauth(tokens), factory());
    EXPECT_EQ(peer.received(), (std::vector<std::string>{"EHLO [127.0.0.1]", initial("first"),
                                                         initial("second"), "", "QUIT"}));
    // Exactly one refresh happened, for the one refusal.
    EXPECT_EQ(endpoint.received().size(), 1u);
}

// Once the message is accepted with 250, the send counts as done. 251 is also taken as a
// recipient's acceptance.
TEST(SMTPClientDelivery, WhatComesAfterTheMessageIsAcceptedDoesNotMatter) {
    // A server that closes after 250, or refuses QUIT; and a 251 to RCPT.
    for (const bool closes : {true, false}) {
        ScriptedSMTPPeer peer(certificates(), [&](Talk& talk) {
            signIn(talk);
            talk.line();
            talk.reply("250 ok");
            talk.line();
            talk.reply("251 2.1.5 User not local; will forward");
            talk.line();
            talk.reply("354 go ahead");
            talk.data();
            talk.reply("250 2.0.0 queued");
            if (!closes) {
                talk.line();
                talk.reply("500 5.5.1 What?");
                talk.drain();
            }
        });
        EXPECT_EQ(errorOf([&] {
                      SMTPClient::send(settingsFor(peer.port()), password, factory(),
                                       "alice@example.com", {"bob@example.com"}, "x");
                  }),
                  std::nullopt);
        const auto& sent = peer.received();
        // The body line "x" comes just before the terminating dot line, and before QUIT as well
        // when the server stays connected to hear it.
        EXPECT_EQ(sent.at(sent.size() - (closes ? 2 : 3)), "x");
    }
}

// An empty recipient list sends MAIL and then DATA with no RCPT at all, and the server's refusal
// of DATA is reported as its own text.
TEST(SMTPClientDelivery, NoRecipientsGoesStraightToData) {
    ScriptedSMTPPeer peer(certificates(), [](Talk& talk) {
        signIn(talk);
        talk.line();
        talk.reply("250 ok");
        talk.line();
        talk.reply("554 5.5.1 Error: no valid recipients");
        talk.drain();
    });
    EXPECT_EQ(errorOf([&] {
                  SMTPClient::send(settingsFor(peer.port()), password, factory(),
                                   "alice@example.com", {}, "x");
              }),
              protocolError("The mail server said: 554 5.5.1 Error: no valid recipients"));
    EXPECT_EQ(peer.received().back(), "DATA");
}

// Bytes that follow the 220 go-ahead arrive in plain text before any handshake. The client refuses
// them rather than reading them as if they came after TLS.
TEST(SMTPClientSTARTTLS, BytesBeforeTheHandshakeAreRefused) {
    ScriptedSMTPPeer peer(certificates(), [](Talk& talk) {
        talk.reply("220 scripted.test ESMTP");
        talk.line();
        talk.reply("250-scripted.test\r\n250 STARTTLS");
        talk.line();
        // An injected reply rides along with the go-ahead.
        talk.send("220 go ahead\r\n250-injected\r\n");
        talk.drain();
    });
    EXPECT_EQ(errorOf([&] {
                  SMTPClient::verify(settingsFor(peer.port(), ConnectionSecurity::startTLS),
                                     password, factory());
              }),
              protocolError("Unexpected data before TLS."));
    // No handshake was started: nothing but the two commands arrived.
    EXPECT_EQ(peer.received(), (std::vector<std::string>{"EHLO [127.0.0.1]", "STARTTLS"}));
}

// "starttls" counts as the keyword, but "STARTTLS " with a trailing space does not. That case ends
// in the unsupported error that suggests implicit TLS.
TEST(SMTPClientSTARTTLS, TheKeywordIsMatchedWholeWithoutRegardToCase) {
    for (const std::string offer : {"starttls", "STARTTLS "}) {
        const bool offered = offer == "starttls";
        ScriptedSMTPPeer peer(certificates(), [&](Talk& talk) {
            talk.reply("220 scripted.test ESMTP");
            talk.line();
            talk.reply("250-scripted.test\r\n250 " + offer);
            if (!offered) {
                talk.drain();
                return;
            }
            talk.line();
            talk.reply("220 go ahead");
            // The script stops if the handshake does not complete.
            if (!talk.startTLS()) {
                return;
            }
            talk.line();
            talk.reply("250 AUTH PLAIN");
            talk.line();
            talk.reply("235 ok");
            talk.line();
            talk.reply("221 bye");
            talk.drain();
        });
        const auto error = errorOf([&] {
            SMTPClient::verify(settingsFor(peer.port(), ConnectionSecurity::startTLS), password,
                               factory());
        });
        if (offered) {
            EXPECT_EQ(error, std::nullopt);
            // Five commands: EHLO, STARTTLS, EHLO, AUTH and QUIT.
            EXPECT_EQ(peer.received().size(), 5u);
        } else {
            EXPECT_EQ(error, (std::pair{MailError::Kind::unsupported,
                                        std::string("127.0.0.1 doesn't offer STARTTLS. Try "
                                                    "SSL/TLS (usually port 465).")}));
        }
    }
}

} // namespace
} // namespace qp

namespace qp {
namespace {

// A connection that breaks (silence, a hang-up, a trickle) is reported as the
// outgoing server's, by the host name the account uses; what a server says
// and a refused sign-in keep their own texts.
TEST(SMTPClientConnectionFailures, NameTheOutgoingServer) {
    struct Case {
        std::string transportDetail;
        std::string shown;
    };
    const Case cases[] = {
        {"The server stopped responding.",
         "The outgoing mail server smtp.example.org stopped responding."},
        {"The server closed the connection.",
         "The outgoing mail server smtp.example.org closed the connection."},
        {"The server is answering too slowly.",
         "The outgoing mail server smtp.example.org is answering too slowly."},
        {"The mail server said: 554 no", "Mail protocol error: The mail server said: 554 no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.transportDetail);
        for (const bool sending : {true, false}) {
            // The transport delivers the greeting and then fails the next read with the case's
            // detail.
            auto transport = std::make_shared<test::ScriptedTransport>();
            transport->push("220 smtp.example.org ESMTP\r\n");
            transport->pushError(MailError::protocolError(c.transportDetail));
            std::string host;
            // The factory records the host name it was asked for and always returns the same
            // transport; the port is ignored.
            const MailTransportFactory scripted = [&](const std::string& name, int, bool) {
                host = name;
                return std::static_pointer_cast<MailTransport>(transport);
            };
            ServerSettings settings = settingsFor(465);
            settings.smtpHost = "smtp.example.org";
            const auto error = errorOf([&] {
                if (sending) {
                    SMTPClient::send(settings, password, scripted, "alice@example.com",
                                     {"bob@example.com"}, "x");
                } else {
                    SMTPClient::verify(settings, password, scripted);
                }
            });
            // A transport failure is shown with the account's host name. The server-said row keeps
            // its own text, and in every case the transport ends up closed.
            ASSERT_TRUE(error);
            EXPECT_EQ(error->first, MailError::Kind::protocolError);
            EXPECT_EQ(error->second, c.shown);
            EXPECT_EQ(host, "smtp.example.org");
            EXPECT_TRUE(transport->closed());
        }
    }
}

} // namespace
} // namespace qp
