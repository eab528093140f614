#include "imap_dovecot/DovecotFixture.hpp"
#include "model/MailError.hpp"
#include "net/NetworkError.hpp"

#include <chrono>
#include <thread>

namespace qp {
namespace {

using test::DovecotTest;

template <class Call> std::optional<MailError> mailError(Call call) {
    try {
        call();
    } catch (const MailError& error) {
        return error;
    }
    return std::nullopt;
}

TEST_F(DovecotTest, ImplicitTLSSignIn) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        auto client = IMAPClient::connect(settings(ConnectionSecurity::tls, host),
                                          MailAuth::password(server->password()), factory);
        EXPECT_TRUE(client->hasCapability("IMAP4REV1"));
        EXPECT_TRUE(client->isUsable());
        // The greeting and the sign-in's completion carry the capabilities,
        // and SASL-IR sends the password with AUTHENTICATE: one command.
        EXPECT_EQ(client->tagCounter(), 1u);
        // Only the signed-in list names MOVE.
        EXPECT_TRUE(client->hasCapability("MOVE"));
    }
}

TEST_F(DovecotTest, STARTTLSSignInWhereLoginIsDisabledBeforeTLS) {
    // Over 127.0.0.2 the server does not count the connection as local.
    auto plain = factory("127.0.0.2", server->plainPort(), false);
    IMAPClient before(plain);
    before.readGreeting();
    before.capability();
    EXPECT_TRUE(before.hasCapability("STARTTLS"));
    EXPECT_TRUE(before.hasCapability("LOGINDISABLED"));
    const auto refused = mailError([&] { before.login(server->user(), server->password()); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->detail(), "The server doesn't accept password sign-in.");

    auto client = IMAPClient::connect(settings(ConnectionSecurity::startTLS, "127.0.0.2"),
                                      MailAuth::password(server->password()), factory);
    EXPECT_FALSE(client->hasCapability("LOGINDISABLED"));
    EXPECT_FALSE(client->hasCapability("STARTTLS"));
    // STARTTLS, CAPABILITY over TLS (what came before is not trusted), then
    // the sign-in, whose completion carries the capabilities.
    EXPECT_EQ(client->tagCounter(), 3u);
    EXPECT_TRUE(client->hasCapability("MOVE"));
}

// One refused sign-in per server: the server delays every later attempt from
// the same address.
class DovecotWrongPasswordTest : public DovecotTest,
                                 public ::testing::WithParamInterface<ConnectionSecurity> {};

TEST_P(DovecotWrongPasswordTest, IsSignInAgain) {
    const auto error = mailError([&] {
        IMAPClient::connect(settings(GetParam(), "127.0.0.2"), MailAuth::password("wrong"),
                            factory);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), MailError::Kind::notSignedIn);
}

INSTANTIATE_TEST_SUITE_P(Security, DovecotWrongPasswordTest,
                         ::testing::Values(ConnectionSecurity::tls, ConnectionSecurity::startTLS));

TEST_F(DovecotTest, CertificateFromAnotherCAIsRefused) {
    test::TestCertificates otherCA;
    const auto distrusting = MailTransports::trusting(otherCA.caCertificate().string());
    for (const auto security : {ConnectionSecurity::tls, ConnectionSecurity::startTLS}) {
        try {
            IMAPClient::connect(settings(security), MailAuth::password(server->password()),
                                distrusting);
            ADD_FAILURE() << "connected";
        } catch (const NetworkError& error) {
            EXPECT_NE(std::string(error.what()).find("not trusted"), std::string::npos);
        }
    }
}

class DovecotOtherNameTest : public DovecotTest {
protected:
    test::DovecotServer::Options options() const override {
        test::DovecotServer::Options o;
        o.certificate =
            test::sharedCertificates().issue("other", {"mail.other.test"}, {"10.1.2.3"});
        return o;
    }
};

TEST_F(DovecotOtherNameTest, CertificateForAnotherNameIsRefused) {
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        EXPECT_THROW(IMAPClient::connect(settings(ConnectionSecurity::tls, host),
                                         MailAuth::password(server->password()), factory),
                     NetworkError);
    }
}

TEST_F(DovecotTest, KickedSessionReadsAsAClosedConnection) {
    auto client = signIn();
    client->select("INBOX");
    server->kick();
    // The kick is done when the server has let the session go; a command
    // sent before that may still be served.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (server->doveadm({"who", server->user()}).find(server->user()) != std::string::npos) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the session outlived the kick";
        std::this_thread::yield();
    }
    const auto error = mailError([&] { client->select("INBOX", true); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->detail(), "The server closed the connection.");
    EXPECT_FALSE(client->isUsable());
}

} // namespace
} // namespace qp
