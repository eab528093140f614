/*
 * Checks the provider presets of OAuthConfig and the two browser-side steps of OAuthClient:
 * building the authorize URL from a PKCE pair, and taking the authorization code out of the
 * redirect the browser returns with. The expected strings are exact, so the order of query items,
 * the percent-encoding and the error texts are all part of what is tested. A PKCE built from a
 * fixed verifier and state keeps the URL and state checks repeatable, while the challenge is read
 * back from the same object instead of being written out.
 */
#include "auth/OAuthClient.hpp"

#include "model/MailError.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(OAuthConfig, GooglePreset) {
    const auto config = OAuthConfig::google("123-abc.apps.googleusercontent.com");
    EXPECT_EQ(config.provider, ProviderKind::google);
    EXPECT_EQ(config.clientID, "123-abc.apps.googleusercontent.com");
    EXPECT_EQ(config.authorizeURL.absoluteString(), "https://accounts.google.com/o/oauth2/v2/auth");
    EXPECT_EQ(config.tokenURL.absoluteString(), "https://oauth2.googleapis.com/token");
    // The redirect is the client ID's dot-separated pieces in reverse order followed by
    // ":/oauthredirect", so "123-abc.apps.googleusercontent.com" becomes
    // "com.googleusercontent.apps.123-abc", and the callback scheme is that reversed part alone.
    EXPECT_EQ(config.redirectURI, "com.googleusercontent.apps.123-abc:/oauthredirect");
    EXPECT_EQ(config.callbackScheme(), "com.googleusercontent.apps.123-abc");
    EXPECT_EQ(config.scopes,
              std::vector<std::string>{"https://www.googleapis.com/auth/gmail.modify"});
    EXPECT_EQ(config.extraAuthorizeParams,
              (std::map<std::string, std::string>{{"access_type", "offline"},
                                                  {"prompt", "consent select_account"}}));
    // The Google preset carries no secret; TokenClientTest shows that client_secret only joins the
    // form once a config sets one.
    EXPECT_EQ(config.clientSecret, "");
}

TEST(OAuthConfig, MicrosoftPreset) {
    const auto config = OAuthConfig::microsoft("cid", "x.y.z");
    EXPECT_EQ(config.provider, ProviderKind::microsoft);
    EXPECT_EQ(config.authorizeURL.absoluteString(),
              "https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize");
    EXPECT_EQ(config.tokenURL.absoluteString(),
              "https://login.microsoftonline.com/consumers/oauth2/v2.0/token");
    // Unlike Google's, the Microsoft redirect comes from the second argument: "msauth." plus
    // "x.y.z" plus "://auth".
    EXPECT_EQ(config.redirectURI, "msauth.x.y.z://auth");
    EXPECT_EQ(config.callbackScheme(), "msauth.x.y.z");
    EXPECT_EQ(config.scopes,
              (std::vector<std::string>{"https://outlook.office.com/IMAP.AccessAsUser.All",
                                        "https://outlook.office.com/SMTP.Send", "offline_access",
                                        "openid", "email", "profile"}));
    EXPECT_EQ(config.extraAuthorizeParams,
              (std::map<std::string, std::string>{{"prompt", "select_account"}}));
}

TEST(OAuthConfig, GoogleRedirectReversesTheClientIdsPieces) {
    // Empty pieces are dropped before reversing: "a.b..c" has the pieces a, b and c and gives
    // "c.b.a", "..x.." gives just "x", and an empty ID leaves only ":/oauthredirect".
    const std::pair<const char*, const char*> cases[] = {
        {"a.b..c", "c.b.a:/oauthredirect"},
        {"x.y", "y.x:/oauthredirect"},
        {"..x..", "x:/oauthredirect"},
        {"", ":/oauthredirect"},
    };
    for (const auto& [clientID, redirect] : cases) {
        EXPECT_EQ(OAuthConfig::google(clientID).redirectURI, redirect) << clientID;
    }
    // callbackScheme is the text before the first colon, or the whole redirect when it has none,
    // so a loopback URI gives "http".
    OAuthConfig config;
    config.redirectURI = "no-colon";
    EXPECT_EQ(config.callbackScheme(), "no-colon");
    config.redirectURI = "http://127.0.0.1:5000/oauthredirect";
    EXPECT_EQ(config.callbackScheme(), "http");
}

TEST(OAuthClient, AuthorizationURLOrdersAndEncodesItsQuery) {
    // The state holds '/' and '+' so that their encodings, %2F and %2B, show up in the query.
    const PKCE pkce("verifier", "st/ate+");
    const OAuthClient google(OAuthConfig::google("a.b"));
    // Query order is client_id, redirect_uri, response_type, scope, state, code_challenge,
    // code_challenge_method, then login_hint when given, then the preset's extra params in the
    // map's key order. Spaces are encoded as %20, not '+', and '@' becomes %40.
    EXPECT_EQ(google.authorizationURL(pkce, std::string("me+1@example.com")).absoluteString(),
              "https://accounts.google.com/o/oauth2/v2/"
              "auth?client_id=a.b&redirect_uri=b.a%3A%2Foauthredirect"
              "&response_type=code&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fgmail.modify"
              "&state=st%2Fate%2B&code_challenge=" +
                  pkce.challenge() +
                  "&code_challenge_method=S256&login_hint=me%2B1%40example.com"
                  "&access_type=offline&prompt=consent%20select_account");

    const OAuthClient microsoft(OAuthConfig::microsoft("cid", "x.y"));
    // With no hint argument, no login_hint item is written at all; an empty string (below) still
    // writes "login_hint=" with nothing after it.
    const auto withoutHint = microsoft.authorizationURL(pkce).absoluteString();
    EXPECT_EQ(withoutHint.find("login_hint"), std::string::npos);
    EXPECT_TRUE(withoutHint.ends_with("&code_challenge_method=S256&prompt=select_account"))
        << withoutHint;
    EXPECT_NE(withoutHint.find(
                  "&scope=https%3A%2F%2Foutlook.office.com%2FIMAP.AccessAsUser.All%20https%3A%2F%2F"
                  "outlook.office.com%2FSMTP.Send%20offline_access%20openid%20email%20profile&"),
              std::string::npos)
        << withoutHint;

    const auto emptyHint = microsoft.authorizationURL(pkce, std::string()).absoluteString();
    EXPECT_NE(emptyHint.find("&login_hint=&prompt=select_account"), std::string::npos) << emptyHint;

    // Scopes are joined with one space between entries, empty ones included.
    auto spaced = OAuthConfig::microsoft("cid", "x.y");
    // The four scopes "", "a", "", "b" are joined into " a  b", which is encoded as "%20a%20%20b".
    spaced.scopes = {"", "a", "", "b"};
    const auto joined = OAuthClient(spaced).authorizationURL(pkce).absoluteString();
    EXPECT_NE(joined.find("&scope=%20a%20%20b&"), std::string::npos) << joined;

    // A query already on the endpoint is replaced.
    auto config = OAuthConfig::microsoft("cid", "x.y");
    // The endpoint's own "stale=1" query is dropped, so the built query starts right after "?"
    // with client_id.
    config.authorizeURL = *URL::parse("https://login.example/authorize?stale=1");
    const auto replaced = OAuthClient(config).authorizationURL(pkce).absoluteString();
    EXPECT_TRUE(replaced.starts_with("https://login.example/authorize?client_id=cid&")) << replaced;
}

TEST(OAuthClient, AuthorizationCodeFromTheRedirect) {
    const PKCE pkce("v", "good");
    const OAuthClient client(OAuthConfig::google("a.b"));
    struct Case {
        std::string callback;
        std::optional<std::string> code;
        std::optional<MailError> error;
    };
    const auto authFailed = [](const char* detail) {
        return std::optional(MailError::authFailed(detail));
    };
    // The cases show the order of checks. The redirect must match the configured one, with the
    // scheme matching regardless of case. Next the state must be an exact "state" key with the
    // right value. Then an error item wins over a code. Only after that must a non-empty code be
    // present. When a key repeats, its first value is used. "%2F" in the code is decoded while '+'
    // stays a '+'. access_denied means cancelled; any other error reports error_description when
    // present, even when empty, and otherwise the error name.
    const Case cases[] = {
        {"b.a:/oauthredirect?state=good&code=4%2F0Ab+c", "4/0Ab+c", {}},
        {"B.A:/oauthredirect?code=first&state=good&code=second", "first", {}},
        {"b.a:/oauthredirect?state=good&code=", {}, authFailed("No authorization code")},
        {"b.a:/oauthredirect?state=good&code", {}, authFailed("No authorization code")},
        {"b.a:/oauthredirect?state=good", {}, authFailed("No authorization code")},
        {"b.a:/oauthredirect", {}, authFailed("State mismatch (possible CSRF)")},
        {"b.a:/oauthredirect?state=bad&code=c", {}, authFailed("State mismatch (possible CSRF)")},
        {"b.a:/oauthredirect?state&code=c", {}, authFailed("State mismatch (possible CSRF)")},
        {"b.a:/oauthredirect?State=good&code=c", {}, authFailed("State mismatch (possible CSRF)")},
        {"other:/oauthredirect?state=good&code=c", {}, authFailed("Unexpected redirect")},
        {"/oauthredirect?state=good&code=c", {}, authFailed("Unexpected redirect")},
        {"", {}, authFailed("Unexpected redirect")},
        {"b.a:/oauthredirect?state=good&error=access_denied", {}, MailError::cancelled()},
        {"b.a:/oauthredirect?state=good&error=invalid_scope&error_description=",
         {},
         authFailed("")},
        {"b.a:/oauthredirect?state=good&error=invalid_scope", {}, authFailed("invalid_scope")},
        {"b.a:/oauthredirect?state=good&error=server_error&error_description=Try%20later&code=c",
         {},
         authFailed("Try later")},
        // An error item without "=" has no value, so the code counts.
        {"b.a:/oauthredirect?state=good&error&code=c", "c", {}},
        // A forged redirect (wrong or no state) never shows its own text,
        // and a denial without the right state is not taken as the user's.
        {"b.a:/oauthredirect?state=bad&error=access_denied",
         {},
         authFailed("State mismatch (possible CSRF)")},
        {"b.a:/oauthredirect?error=x&error_description=Call%20555-0100",
         {},
         authFailed("State mismatch (possible CSRF)")},
    };
    // Each case either returns a code or throws a MailError; comparing through optional makes a
    // wrong outcome fail in either branch.
    for (const auto& c : cases) {
        try {
            const auto code = client.authorizationCode(c.callback, pkce);
            EXPECT_EQ(std::optional(code), c.code) << c.callback;
        } catch (const MailError& error) {
            EXPECT_EQ(std::optional(error), c.error) << c.callback << " -> " << error.what();
        }
    }
}

TEST(OAuthClient, LoopbackRedirectOfTheDesktopSignIn) {
    auto config = OAuthConfig::microsoft("cid", "x.y");
    config.redirectURI = "http://localhost:49152/auth";
    // A default-constructed PKCE has a fresh random state, read back here to build a matching
    // callback.
    const PKCE pkce;
    const OAuthClient client(config);
    EXPECT_EQ(client.authorizationCode(
                  "http://localhost:49152/auth?code=M.C1&state=" + pkce.state(), pkce),
              "M.C1");
    // This callback differs from the loopback redirect only in its scheme, https for http, and is
    // still refused.
    EXPECT_THROW(client.authorizationCode(
                     "https://localhost:49152/auth?code=M.C1&state=" + pkce.state(), pkce),
                 MailError);
}

} // namespace
} // namespace qp
