/*
 * Runs OAuthClient's token calls, exchange and refresh, against the scripted TokenEndpoint over
 * loopback HTTPS. It checks both sides: the form body and headers the endpoint received, and the
 * TokenSet or MailError built from its answer. Each test scripts the answer before it makes the
 * call. The fixture's client() points any config's token URL at the endpoint and passes the
 * endpoint's SecureHTTP, which trusts the test CA.
 */
#include "auth/OAuthClient.hpp"
#include "auth/TokenEndpoint.hpp"
#include "model/MailError.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using test::TokenEndpoint;

class TokenClientTest : public ::testing::Test {
protected:
    TokenEndpoint endpoint;

    // The config is taken by value so a test can edit a preset, for example adding a secret,
    // before the token URL is replaced.
    OAuthClient client(OAuthConfig config) {
        config.tokenURL = *URL::parse(endpoint.url());
        return OAuthClient(std::move(config), endpoint.http());
    }
    OAuthClient google() { return client(OAuthConfig::google("a.b")); }
    OAuthClient microsoft() { return client(OAuthConfig::microsoft("cid", "x.y")); }
};

TEST_F(TokenClientTest, ExchangeSendsTheOrderedEncodedForm) {
    endpoint.answer(
        {200, R"({"access_token":"at","refresh_token":"rt","expires_in":120.5,"id_token":"h.e.s",)"
              R"("token_type":"Bearer","scope":"x"})"});
    // '~', '.', '-' and '_' are left unencoded in the verifier, as the expected body shows.
    const PKCE pkce("ver~if.ier-_", "state");
    const Date before = Date::now();
    // Form keys go in alphabetical order, and the code's space, '+', '=' and '&' become %20, %2B,
    // %3D and %26, so they cannot split the form.
    const auto tokens = google().exchange("4/0A b+c=&", pkce);
    const Date after = Date::now();

    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].body,
              "client_id=a.b&code=4%2F0A%20b%2Bc%3D%26&code_verifier=ver~if.ier-_"
              "&grant_type=authorization_code&redirect_uri=b.a%3A%2Foauthredirect");
    EXPECT_EQ(received[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(received[0].accept, "application/json");

    EXPECT_EQ(tokens.accessToken, "at");
    EXPECT_EQ(tokens.refreshToken, "rt");
    EXPECT_EQ(tokens.idToken, "h.e.s");
    // expires_in 120.5 is added to the clock at the call, fraction included, so expiresAt must
    // fall between the two clock readings taken around it plus 120.5 s.
    EXPECT_GE(tokens.expiresAt, before.addingSeconds(120.5));
    EXPECT_LE(tokens.expiresAt, after.addingSeconds(120.5));
}

TEST_F(TokenClientTest, RefreshFormsPerProvider) {
    endpoint.answer({200, R"({"access_token":"new"})"});
    microsoft().refresh("r/1");
    google().refresh("r/2");
    auto config = OAuthConfig::google("a.b");
    config.clientSecret = "GOCSPX-x y";
    client(config).refresh("r/3");
    client(config).exchange("c", PKCE("v", "s"));

    const auto received = endpoint.received();
    ASSERT_EQ(received.size(), 4u);
    // Microsoft's refresh also sends a scope, and it stops at offline_access: the preset's openid,
    // email and profile are left out. Google's refresh sends no scope.
    EXPECT_EQ(received[0].body,
              "client_id=cid&grant_type=refresh_token&refresh_token=r%2F1&scope=https%3A%2F%2F"
              "outlook.office.com%2FIMAP.AccessAsUser.All%20https%3A%2F%2Foutlook.office.com%2F"
              "SMTP.Send%20offline_access");
    EXPECT_EQ(received[1].body, "client_id=a.b&grant_type=refresh_token&refresh_token=r%2F2");
    EXPECT_EQ(
        received[2].body,
        "client_id=a.b&client_secret=GOCSPX-x%20y&grant_type=refresh_token&refresh_token=r%2F3");
    EXPECT_EQ(received[3].body,
              "client_id=a.b&client_secret=GOCSPX-x%20y&code=c&code_verifier=v"
              "&grant_type=authorization_code&redirect_uri=b.a%3A%2Foauthredirect");
}

TEST_F(TokenClientTest, AnswerWithOnlyAnAccessToken) {
    // A null refresh_token or expires_in counts as absent: the refresh keeps the refresh token it
    // was given, and the expiry defaults to 3600 s.
    endpoint.answer({200, R"({"access_token":"at","refresh_token":null,"expires_in":null})"});
    const Date before = Date::now();
    const auto refreshed = google().refresh("kept");
    EXPECT_EQ(refreshed.refreshToken, "kept");
    EXPECT_EQ(refreshed.idToken, std::nullopt);
    EXPECT_GE(refreshed.expiresAt, before.addingSeconds(3600));
    EXPECT_LE(refreshed.expiresAt, Date::now().addingSeconds(3600));

    const auto exchanged = google().exchange("c", PKCE("v", "s"));
    // An exchange has no earlier refresh token to keep, so it stays empty.
    EXPECT_EQ(exchanged.refreshToken, std::nullopt);

    endpoint.answer({200, R"({"access_token":"at","expires_in":0})"});
    // expires_in 0 gives a token that already falls inside a 60-second margin, so isValid with
    // margin 60 is false.
    EXPECT_FALSE(google().refresh("r").isValid(Date::now(), 60));
}

TEST_F(TokenClientTest, ErrorAnswersMapToMailErrors) {
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        MailError expected;
    };
    // A string invalid_grant means notSignedIn. Any other string error reports error_description
    // when that is a string, even an empty one, and otherwise the error name. Non-JSON bodies, a
    // non-string error or description, and bodies that are not objects fall back to "HTTP " plus
    // the status.
    const Case cases[] = {
        {400,
         R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})",
         "application/json", MailError::notSignedIn()},
        {400, R"({"error":"invalid_client","error_description":"bad"})", "application/json",
         MailError::authFailed("bad")},
        {400, R"({"error":"invalid_request","error_description":""})", "application/json",
         MailError::authFailed("")},
        {400, R"({"error":"unauthorized_client"})", "application/json",
         MailError::authFailed("unauthorized_client")},
        {401, "<html><body>Unauthorized</body></html>", "text/html",
         MailError::authFailed("HTTP 401")},
        {502, "", "text/plain", MailError::authFailed("HTTP 502")},
        {400, R"({"error":42})", "application/json", MailError::authFailed("HTTP 400")},
        {400, R"({"error":"x","error_description":7})", "application/json",
         MailError::authFailed("HTTP 400")},
        {400, R"(["invalid_grant"])", "application/json", MailError::authFailed("HTTP 400")},
    };
    for (const auto& c : cases) {
        endpoint.answer({c.status, c.body, c.contentType});
        try {
            google().refresh("r");
            ADD_FAILURE() << c.body;
        } catch (const MailError& error) {
            EXPECT_EQ(error, c.expected) << c.body << " -> " << error.what();
        }
    }
}

TEST_F(TokenClientTest, RedirectToAnotherHostIsAnError) {
    // The same server under another name: the redirect is not followed, and
    // the 302 is the endpoint's answer.
    TokenEndpoint::Answer redirect(302, "", "text/plain");
    // The same endpoint, named "localhost" instead of 127.0.0.1.
    redirect.location = endpoint.url("localhost");
    endpoint.answer(redirect);
    try {
        google().refresh("r");
        ADD_FAILURE();
    } catch (const MailError& error) {
        EXPECT_EQ(error, MailError::authFailed("HTTP 302"));
    }
}

TEST_F(TokenClientTest, UndecodableSuccessFailsWithoutQuotingTheAnswer) {
    // Each 200 body fails to decode as a token answer (wrong type, no access_token, not JSON, not
    // an object). The JsonDecodeError text must not quote it, which is checked by searching for
    // "secret".
    const char* bodies[] = {
        R"({"access_token":"secret-token","expires_in":"3600"})",
        R"({"refresh_token":"secret-token"})",
        R"({"access_token":"secret-token","id_token":5})",
        R"(secret-token)",
        R"(["secret-token"])",
    };
    for (const char* body : bodies) {
        endpoint.answer({200, body});
        try {
            google().refresh("r");
            ADD_FAILURE() << body;
        } catch (const JsonDecodeError& error) {
            EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
        }
    }
}

TEST(TokenClient, RefusesAPlainHTTPTokenEndpoint) {
    auto config = OAuthConfig::google("a.b");
    // A plain-http token URL is rejected as a protocolError, not an authFailed; no server is set
    // up for this test.
    config.tokenURL = *URL::parse("http://127.0.0.1:9/token");
    try {
        OAuthClient(config).refresh("r");
        ADD_FAILURE();
    } catch (const MailError& error) {
        EXPECT_EQ(error, MailError::protocolError("Refusing non-HTTPS request"));
    }
}

} // namespace
} // namespace qp
