/*
 * Runs sign-in and IMAP account setup against real IMAP and submission servers started for each
 * test, with the fixture's sign-in environment pointed at them. SetUp builds the servers so that
 * both accept the same user, the IMAP server's password and one OAuth token. It also routes the
 * Microsoft kind's server lookup to local ports. The tests then check the model's accounts, the
 * stored credentials and the logins each server recorded.
 */
#include "app_accounts/AccountsFixture.hpp"
#include "net/MailTransports.hpp"
#include "support/DovecotServer.hpp"
#include "support/SMTPTestServer.hpp"
#include "support/TokenCheckServer.hpp"

#include <algorithm>

namespace qp::test {
namespace {

// Account management against the real servers: Dovecot (with an oauth2
// passdb asking a local introspection endpoint) and the aiosmtpd submission
// server, both with certificates of the fake OAuth server's test CA, checked
// by the real IMAPProvider::verify.
class AccountServersTest : public AccountsFixture {
protected:
    static constexpr char kUser[] = "alice@example.test";

    void SetUp() override {
        AccountsFixture::SetUp();
        DovecotServer::Options options;
        options.user = kUser;
        options.oauthIntrospectionURL = introspection.url();
        dovecot = std::make_unique<DovecotServer>(oauth.certificates(), options);
        SMTPTestServer::Options smtpOptions;
        // The submission server takes the IMAP server's generated password and only good-token, so
        // a sign-in passes only when both servers accept the same secret.
        smtpOptions.passwords = {{kUser, dovecot->password()}};
        smtpOptions.oauthTokens = {{kUser, {"good-token"}}};
        smtp = std::make_unique<SMTPTestServer>(smtpOptions, &oauth.certificates());

        auto& env = *signInEnvironment;
        env.transports = MailTransports::trusting(oauth.caFile());
        // The real check of the build.
        env.verifyServers = SignInEnvironment::production(build).verifyServers;
        // Every address resolves to the local servers, so the Microsoft sign-in is checked against
        // the servers started here.
        env.microsoftServers = [this](const std::string& address) {
            return servers(address);
        };
    }

    // IMAP uses direct TLS and submission uses STARTTLS, both on the loopback address with the
    // ports the servers picked.
    ServerSettings servers(const std::string& user) const {
        return ServerSettings{
            user,        "127.0.0.1",          dovecot->tlsPort(),          ConnectionSecurity::tls,
            "127.0.0.1", smtp->startTLSPort(), ConnectionSecurity::startTLS};
    }

    // The ID token always names kUser, so only the access token decides whether the servers accept
    // the sign-in.
    void answerMicrosoftTokens(const std::string& access) {
        oauth.answerTokens(
            {200, FakeOAuthServer::tokenBody(
                      access, "ms-refresh",
                      FakeOAuthServer::idToken(std::string(R"({"email":")") + kUser + "\"}"))});
    }

    // The introspection endpoint the IMAP server asks knows only good-token, which it maps to
    // kUser.
    TokenCheckServer introspection{{{"good-token", kUser}}};
    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<SMTPTestServer> smtp;
};

TEST_F(AccountServersTest, MicrosoftSignInIsCheckedWithXOAuth2) {
    start();
    answerMicrosoftTokens("bad-token");
    await(model->signIn(ProviderKind::microsoft));
    EXPECT_EQ(model->errorMessage(),
              "Sign-in failed: Outlook's mail servers didn't accept the sign-in. In Outlook.com, "
              "check Settings \u25B8 Mail \u25B8 Forwarding and IMAP \u25B8 \u201CLet devices and "
              "apps use IMAP\u201D.");
    EXPECT_TRUE(model->accounts().empty());
    EXPECT_TRUE(smtp->authentications().empty()) << "IMAP refused first";

    model->setErrorMessage(std::nullopt);
    answerMicrosoftTokens("good-token");
    await(model->signIn(ProviderKind::microsoft));
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    ASSERT_EQ(model->accounts().size(), 1u);
    const Account added = model->accounts().front();
    EXPECT_EQ(added.provider, ProviderKind::microsoft);
    EXPECT_EQ(added.server, servers(kUser));
    EXPECT_EQ(stored(added.id)->asOAuth()->accessToken, "good-token");
    const auto logins = smtp->authentications();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins.front().mechanism, "XOAUTH2");
    EXPECT_TRUE(logins.front().accepted);
    // The refused token was asked about (again after the one forced refresh);
    // the good one last.
    const auto seen = introspection.seen();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), "good-token");
    // good-token is looked up exactly once, by the IMAP server's check of the successful sign-in.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "good-token"), 1);
}

TEST_F(AccountServersTest, IMAPAccountsAreVerifiedBeforeAnythingIsStored) {
    start();
    const ServerSettings settings = servers(kUser);
    try {
        // The refused password comes out as a MailError thrown by the awaited task, carrying the
        // user-facing text.
        awaitTask(model->addIMAPAccount(kUser, "Alice", settings, "wrong password"));
        ADD_FAILURE() << "no error";
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(),
                     "Sign-in failed: The server didn't accept the user name or password. Some "
                     "providers (iCloud, Yahoo, Gmail) need an app-specific password.");
    }
    EXPECT_TRUE(model->accounts().empty());
    EXPECT_TRUE(storedList().empty());

    awaitTask(model->addIMAPAccount(kUser, "Alice", settings, dovecot->password()));
    ASSERT_EQ(model->accounts().size(), 1u);
    const Account added = model->accounts().front();
    EXPECT_EQ(stored(added.id), Credential::password(dovecot->password()));
    model->setNickname("Home", added.id);

    // Renewed under another spelling of the address: the same entry.
    awaitTask(model->addIMAPAccount("Alice@Example.test", "", settings, dovecot->password()));
    ASSERT_EQ(model->accounts().size(), 1u);
    EXPECT_EQ(model->accounts().front().id, added.id);
    EXPECT_EQ(model->accounts().front().nickname, "Home");
    // An empty name clears the earlier display name rather than keeping it.
    EXPECT_EQ(model->accounts().front().displayName, std::nullopt);
    // There are two logins and both were accepted, so the refused password never got past IMAP to
    // the submission server.
    const auto logins = smtp->authentications();
    ASSERT_EQ(logins.size(), 2u);
    EXPECT_TRUE(logins[0].accepted && logins[1].accepted);
}

} // namespace
} // namespace qp::test
