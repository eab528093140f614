/*
 * Runs signInWithGoogle, signInWithMicrosoft and revokeToken against the fake OAuth server, the
 * real loopback listener and FakeBrowser. The environment's profileEmail and verifyServers hooks
 * are replaced with recorders that note the account id and access token they were given. Each test
 * sets the token or revocation answer and the browser's redirect, runs a flow through awaitTask,
 * then checks several things: the authorization URL, the token form including the PKCE verifier,
 * the account and credential returned, and the exact MailError text for each failure.
 */
#include "app/model/SignInFlows.hpp"
#include "app/platform/LoopbackBrowserAuthenticator.hpp"
#include "app_signin/AwaitTask.hpp"
#include "app_signin/FakeBrowser.hpp"
#include "app_signin/LoopbackEnvironment.hpp"
#include "model/MailError.hpp"
#include "support/FakeOAuthServer.hpp"
#include "util/Base64.hpp"
#include "util/SHA256.hpp"

#include <QCoro/QCoroTask>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

using Request = FakeBrowser::Request;

// The flows with the real loopback listener, a fake browser, fake token and
// revocation endpoints over TLS, and recording stand-ins for the Gmail profile
// and the Microsoft server check.
class SignInFlowTest : public ::testing::Test {
protected:
    SignInEnvironment environment() {
        // The second, third and fourth strings come back as Google's client_id, Google's
        // client_secret and Microsoft's client_id.
        auto env = loopbackEnvironment(oauth, BuildSettings{"org.example.Mail",
                                                            "123-abc.apps.example.test",
                                                            "installed-secret", "ms-client-id"});
        // The Outlook settings are kept for the given address, except that the IMAP host points at
        // 127.0.0.1.
        env.microsoftServers = [](const std::string& address) {
            auto servers = ServerSettings::outlook(address);
            servers.imapHost = "127.0.0.1";
            return servers;
        };
        env.profileEmail = [this](std::shared_ptr<TokenManager> tokens, const SignInEnvironment&) {
            seenAccount = tokens->accountID();
            seenToken = tokens->accessToken();
            return profileAddress;
        };
        // The hook records what the Microsoft flow checks with. It rethrows serverFailure, when
        // one is set, to act as servers that refuse the tokens.
        env.verifyServers = [this](const ServerSettings& servers, const MailAuth& auth,
                                   const MailTransportFactory&) {
            checkedServers = servers;
            seenAccount = auth.tokenManager().accountID();
            seenToken = auth.tokenManager().accessToken();
            if (serverFailure) {
                std::rethrow_exception(serverFailure);
            }
        };
        return env;
    }

    std::shared_ptr<WebAuthenticator> authenticator() {
        LoopbackBrowserAuthenticator::Options options;
        options.opener = browser.opener();
        // The time-out is read from the field, so a test can shorten it before a flow starts.
        options.timeout = timeout;
        options.showDialog = false;
        return std::make_shared<LoopbackBrowserAuthenticator>(options);
    }

    // Only MailError is caught and turned into its message. A run that throws nothing yields "no
    // error", and any other exception propagates.
    template <typename F> std::string failure(F run) {
        try {
            run();
        } catch (const MailError& error) {
            return error.what();
        }
        return "no error";
    }

    SignInResult google(const UUID& id, std::optional<std::string> hint = std::nullopt,
                        std::optional<SignInEnvironment> env = std::nullopt) {
        // An explicit environment is used when one is given, otherwise a fresh default.
        return awaitTask(
            signInWithGoogle(id, std::move(hint), authenticator(), env ? *env : environment()));
    }
    SignInResult microsoft(const UUID& id) {
        return awaitTask(signInWithMicrosoft(id, std::nullopt, authenticator(), environment()));
    }

    // S256 PKCE challenge: the verifier's SHA-256 digest in URL-safe base64 with the padding
    // removed. The 32-byte digest encodes to 44 characters ending in one '=', which leaves 43.
    static std::string challengeOf(const std::string& verifier) {
        const auto digest = sha256(verifier);
        std::string encoded = base64::encodeURL(
            std::string(reinterpret_cast<const char*>(digest.data()), digest.size()));
        while (!encoded.empty() && encoded.back() == '=') {
            encoded.pop_back();
        }
        return encoded;
    }

    FakeOAuthServer oauth;
    FakeBrowser browser;
    // Twenty seconds gives a successful flow ample time. The failure cases lower it so that a wait
    // with no valid redirect ends soon.
    std::chrono::milliseconds timeout{std::chrono::seconds(20)};
    std::string profileAddress = "Alice@Gmail.test";
    // When null, the Microsoft server check passes.
    std::exception_ptr serverFailure;
    // Reset before a flow, so that a test can tell whether a hook was reached.
    std::optional<UUID> seenAccount;
    std::string seenToken;
    std::optional<ServerSettings> checkedServers;
};

TEST_F(SignInFlowTest, GoogleSignsInThroughTheBrowser) {
    const std::string idToken = FakeOAuthServer::idToken(R"({"email":"alice@gmail.test"})");
    oauth.answerTokens({200, FakeOAuthServer::tokenBody("access-1", "refresh-1", idToken)});
    const UUID id = UUID::random();
    // The hint passed here should come back as login_hint in the authorization URL.
    const SignInResult result = google(id, "hint@gmail.test");

    ASSERT_EQ(browser.visits().size(), 1u);
    const auto visit = browser.visits().front();
    EXPECT_TRUE(visit.url.starts_with(oauth.authorizeURL() + "?"));
    EXPECT_EQ(visit.param("client_id"), "123-abc.apps.example.test");
    EXPECT_EQ(visit.param("redirect_uri"),
              "http://127.0.0.1:" + std::to_string(visit.port()) + "/oauthredirect");
    EXPECT_EQ(visit.param("response_type"), "code");
    EXPECT_EQ(visit.param("code_challenge_method"), "S256");
    EXPECT_EQ(visit.param("login_hint"), "hint@gmail.test");
    EXPECT_EQ(visit.param("access_type"), "offline");
    // The state sent to the browser is 32 characters long.
    EXPECT_EQ(visit.param("state").size(), 32u);

    const auto requests = oauth.tokenRequests();
    ASSERT_EQ(requests.size(), 1u);
    auto form = requests.front();
    EXPECT_EQ(form["grant_type"], "authorization_code");
    EXPECT_EQ(form["code"], "code-1");
    EXPECT_EQ(form["redirect_uri"], visit.param("redirect_uri"));
    EXPECT_EQ(form["client_id"], "123-abc.apps.example.test");
    EXPECT_EQ(form["client_secret"], "installed-secret");
    // The verifier is 86 characters long, and its challengeOf value must equal the code_challenge
    // the browser saw.
    EXPECT_EQ(form["code_verifier"].size(), 86u);
    EXPECT_EQ(visit.param("code_challenge"), challengeOf(form["code_verifier"]));

    // The profile was asked with the new tokens under the given id.
    EXPECT_EQ(seenAccount, id);
    EXPECT_EQ(seenToken, "access-1");
    // The address is the one the profile hook returned, kept with its case. There is no display
    // name and no server settings.
    EXPECT_EQ(result.account,
              Account(id, ProviderKind::google, "Alice@Gmail.test", std::nullopt, std::nullopt));
    const TokenSet* tokens = result.credential.asOAuth();
    ASSERT_NE(tokens, nullptr);
    EXPECT_EQ(tokens->accessToken, "access-1");
    EXPECT_EQ(tokens->refreshToken, "refresh-1");
    // A Google credential keeps what the answer held.
    EXPECT_EQ(tokens->idToken, idToken);
}

TEST_F(SignInFlowTest, GoogleFailures) {
    struct Case {
        const char* name;
        FakeOAuthServer::Answer tokens;
        // The cases are a grant without a refresh token, a refused grant, consent denied, a
        // provider error, and a forged state. The last three never reach the token endpoint.
        std::string redirectQuery; // "{state}" stands for the URL's state
        std::string error;
        std::size_t tokenRequests;
    };
    const std::vector<Case> cases{
        {"no refresh token",
         {200, FakeOAuthServer::tokenBody("access-1")},
         "code=c&state={state}",
         "Sign-in failed: The provider did not grant offline access.",
         1},
        {"refused grant",
         {400, R"({"error":"invalid_grant"})"},
         "code=c&state={state}",
         "This account needs to sign in again.",
         1},
        {"consent denied", {}, "error=access_denied&state={state}", "Cancelled.", 0},
        {"provider error",
         {},
         "error=server_error&error_description=Try%20later&state={state}",
         "Sign-in failed: Try later",
         0},
        // The listener refuses a foreign state; nothing else comes, the wait runs out.
        {"state mismatch", {}, "code=c&state=forged", "Cancelled.", 0},
    };
    // With 500 ms, the forged-state case ends as cancelled without holding the test up.
    timeout = std::chrono::milliseconds(500);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with no answer of their own get a successful default, so the token endpoint always
        // has something to return.
        oauth.answerTokens(c.tokens.body.empty()
                               ? FakeOAuthServer::Answer{200, FakeOAuthServer::tokenBody("a", "r")}
                               : c.tokens);
        // The server's request log accumulates across cases, so only the growth during this case
        // is compared.
        const auto before = oauth.tokenRequests().size();
        browser.requests = [&](const FakeBrowser::Visit& visit) {
            std::string query = c.redirectQuery;
            // 7 is the length of "{state}", which is replaced by the state the browser saw.
            if (const auto at = query.find("{state}"); at != std::string::npos) {
                query.replace(at, 7, visit.param("state"));
            }
            return std::vector<Request>{{visit.redirectTarget(query)}};
        };
        seenAccount.reset();
        // A failing Google flow must stop before it asks the profile, so seenAccount stays empty.
        EXPECT_EQ(failure([&] { google(UUID::random()); }), c.error);
        EXPECT_EQ(oauth.tokenRequests().size() - before, c.tokenRequests);
        EXPECT_FALSE(seenAccount) << "the profile is never asked";
        // Joining waits until this case's browser thread has finished before the next case sets
        // new requests.
        browser.join();
    }
}

TEST_F(SignInFlowTest, UnconfiguredProvidersOpenNothing) {
    auto env = environment();
    // A client id of only whitespace counts as unconfigured.
    env.build.googleClientID = "  \t";
    // An unexpanded build placeholder also counts as unconfigured.
    env.build.microsoftClientID = "$(QP_MICROSOFT_CLIENT_ID)";
    EXPECT_EQ(failure([&] { google(UUID::random(), std::nullopt, env); }),
              "Google sign-in isn't available in this build.");
    EXPECT_EQ(failure([&] {
                  awaitTask(
                      signInWithMicrosoft(UUID::random(), std::nullopt, authenticator(), env));
              }),
              "Microsoft sign-in isn't available in this build.");
    // Neither unconfigured provider opened the browser.
    EXPECT_TRUE(browser.visits().empty());
    EXPECT_EQ(failure([&] {
                  // Without an authenticator, the flow fails as if the sign-in window could not
                  // open.
                  awaitTask(signInWithGoogle(UUID::random(), std::nullopt, nullptr, environment()));
              }),
              "Sign-in failed: Could not open the sign-in window.");
}

TEST_F(SignInFlowTest, MicrosoftTakesTheAddressFromTheClaims) {
    struct Case {
        std::string claims;  // empty: no ID token at all
        std::string address; // empty: the flow fails
        std::optional<std::string> displayName;
    };
    // The rules shown: email is preferred over preferred_username. A non-string email falls back
    // to preferred_username. An email string that is not an address fails without falling back,
    // and so do a username that is not an address, no address fields at all, and no ID token. A
    // non-string name gives no display name.
    const std::vector<Case> cases{
        {R"({"email":"ann@outlook.test","preferred_username":"b@outlook.test","name":"Ann"})",
         "ann@outlook.test", "Ann"},
        {R"({"email":42,"preferred_username":"Bob@Outlook.test"})", "Bob@Outlook.test",
         std::nullopt},
        {R"({"email":"not-an-address","preferred_username":"b@outlook.test"})", "", std::nullopt},
        {R"({"preferred_username":"nobody"})", "", std::nullopt},
        {R"({"name":"No Address"})", "", std::nullopt},
        {"", "", std::nullopt},
        {R"({"email":"c@outlook.test","name":7})", "c@outlook.test", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claims);
        const std::string idToken = c.claims.empty() ? "" : FakeOAuthServer::idToken(c.claims);
        oauth.answerTokens({200, FakeOAuthServer::tokenBody("access-1", "refresh-1", idToken)});
        checkedServers.reset();
        const UUID id = UUID::random();
        // When the address is rejected, the flow fails before the servers are checked.
        if (c.address.empty()) {
            EXPECT_EQ(failure([&] { microsoft(id); }),
                      "Sign-in failed: Microsoft didn't return the account's email address.");
            EXPECT_FALSE(checkedServers);
            continue;
        }
        const SignInResult result = microsoft(id);
        auto expectedServers = environment().microsoftServers(c.address);
        EXPECT_EQ(checkedServers, expectedServers);
        EXPECT_EQ(seenAccount, id);
        EXPECT_EQ(seenToken, "access-1");
        EXPECT_EQ(result.account,
                  Account(id, ProviderKind::microsoft, c.address, c.displayName, expectedServers));
        const TokenSet* tokens = result.credential.asOAuth();
        ASSERT_NE(tokens, nullptr);
        EXPECT_EQ(tokens->refreshToken, "refresh-1");
        EXPECT_EQ(tokens->idToken, std::nullopt) << "the ID token is never kept";
    }
    // Only the first case's visit is examined, since every case opens the same kind of
    // authorization URL.
    browser.join();
    const auto visit = browser.visits().front();
    EXPECT_EQ(visit.param("redirect_uri"),
              "http://localhost:" + std::to_string(visit.port()) + "/auth");
    EXPECT_EQ(visit.param("client_id"), "ms-client-id");
    // The scope must include IMAP access.
    EXPECT_NE(visit.param("scope").find("IMAP.AccessAsUser.All"), std::string::npos);
    // The Microsoft token exchange sends no client secret.
    EXPECT_EQ(oauth.tokenRequests().front().count("client_secret"), 0u);
}

TEST_F(SignInFlowTest, MicrosoftServersRefusingTheTokens) {
    oauth.answerTokens({200, FakeOAuthServer::tokenBody(
                                 "access-1", "refresh-1",
                                 FakeOAuthServer::idToken(R"({"email":"ann@outlook.test"})"))});
    // notSignedIn from the server check is reported as the Outlook IMAP setting message.
    serverFailure = std::make_exception_ptr(MailError::notSignedIn());
    EXPECT_EQ(failure([&] { microsoft(UUID::random()); }),
              "Sign-in failed: Outlook's mail servers didn't accept the sign-in. In Outlook.com, "
              "check Settings \u25B8 Mail \u25B8 Forwarding and IMAP \u25B8 \u201CLet devices and "
              "apps use IMAP\u201D.");
    // Other errors from the server check come through unchanged.
    serverFailure = std::make_exception_ptr(MailError::protocolError("Greeting missing"));
    EXPECT_EQ(failure([&] { microsoft(UUID::random()); }), "Mail protocol error: Greeting missing");
}

TEST_F(SignInFlowTest, RevocationSendsGoogleTokensOnly) {
    // An expiry an hour ahead keeps the access token from counting as expired.
    const Date later = Date::now().addingSeconds(3600);
    struct Case {
        const char* name;
        Credential credential;
        ProviderKind kind;
        std::optional<std::string> sent;
    };
    // For Google OAuth, the refresh token is sent when there is one, otherwise the access token.
    // Microsoft credentials and passwords send nothing, even on a Google account.
    const std::vector<Case> cases{
        {"google refresh token", Credential::oauth(TokenSet{"at", "rt", later, {}}),
         ProviderKind::google, "rt"},
        {"google access token", Credential::oauth(TokenSet{"at", std::nullopt, later, {}}),
         ProviderKind::google, "at"},
        {"microsoft", Credential::oauth(TokenSet{"at", "rt", later, {}}), ProviderKind::microsoft,
         std::nullopt},
        {"password", Credential::password("pw"), ProviderKind::imap, std::nullopt},
        {"password on a google account", Credential::password("pw"), ProviderKind::google,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = oauth.revocations().size();
        awaitTask(revokeToken(c.credential, c.kind, environment()));
        const auto revocations = oauth.revocations();
        if (!c.sent) {
            EXPECT_EQ(revocations.size(), before);
            continue;
        }
        ASSERT_EQ(revocations.size(), before + 1);
        EXPECT_EQ(revocations.back(), (FakeOAuthServer::Form{{"token", *c.sent}}));
    }

    // Every outcome is dropped: a server error, an endpoint that is not there.
    oauth.answerRevocations({500, "oops"});
    // A 500 answer still reaches the fake server and is recorded, and revokeToken throws nothing.
    awaitTask(revokeToken(cases.front().credential, ProviderKind::google, environment()));
    auto gone = environment();
    gone.googleRevokeURL = *URL::parse("https://127.0.0.1:1/revoke");
    awaitTask(revokeToken(cases.front().credential, ProviderKind::google, gone));
    // Three were recorded: the two Google cases plus the call answered with 500.
    EXPECT_EQ(oauth.revocations().size(), 3u);
}

} // namespace
} // namespace qp::test
