/*
 * Runs the browser sign-in for Google and Microsoft accounts and revokes a removed Google
 * account's token. Both sign-ins go through authorize(), which checks the build's client id, opens
 * a loopback session, waits for the redirect and exchanges the code on the core pool. Each
 * provider then finds the account's address with a token manager that lives only in memory, and
 * only afterwards builds the Account and Credential. Each onPool lambda captures the HTTPS
 * session, so the client pointing into it stays valid on the pool thread.
 */
#include "app/model/SignInFlows.hpp"

#include "app/model/CorePool.hpp"
#include "auth/OAuthClient.hpp"
#include "auth/PKCE.hpp"
#include "auth/TokenManager.hpp"
#include "model/MailError.hpp"
#include "storage/InMemorySecretStore.hpp"
#include "util/Json.hpp"

namespace qp {

namespace {

// What the user needs to know; the build setting is the README's.
constexpr char kGoogleNotConfigured[] = "Google sign-in isn't available in this build.";
constexpr char kMicrosoftNotConfigured[] = "Microsoft sign-in isn't available in this build.";
constexpr char kNoWindow[] = "Could not open the sign-in window.";
constexpr char kNoOfflineAccess[] = "The provider did not grant offline access.";
constexpr char kNoMicrosoftAddress[] = "Microsoft didn't return the account's email address.";
// Given in place of the notSignedIn error when the Microsoft account's mail-server check refuses
// the sign-in.
constexpr char kOutlookRefused[] =
    "Outlook's mail servers didn't accept the sign-in. In Outlook.com, check Settings "
    "\u25B8 Mail \u25B8 Forwarding and IMAP \u25B8 \u201CLet devices and apps use IMAP\u201D.";

// The exchanged tokens and what they were obtained with. The client points
// into `http`, so both travel together.
struct Authorized {
    // Kept beside the client because the client refers to this session, so the session has to
    // outlive every use of the client.
    std::shared_ptr<const SecureHTTP> http;
    OAuthClient client;
    TokenSet tokens;
};

} // namespace

std::string signInNotConfiguredText(ProviderKind kind) {
    // Every kind but microsoft gets the Google text, matching the branch taken in
    // SignInEnvironment::oauthConfig.
    return kind == ProviderKind::microsoft ? kMicrosoftNotConfigured : kGoogleNotConfigured;
}

namespace {

// The steps both providers share: client id, PKCE, the browser, the redirect
// check, the code exchange, the refresh token.
QCoro::Task<Authorized> authorize(ProviderKind kind, std::optional<std::string> loginHint,
                                  std::shared_ptr<WebAuthenticator> authenticator,
                                  SignInEnvironment environment) {
    const bool microsoft = kind == ProviderKind::microsoft;
    auto config = environment.oauthConfig(kind);
    // The client id is checked first, so an unconfigured build fails before any window or listener
    // is opened.
    if (!config) {
        throw MailError::unsupported(signInNotConfiguredText(kind));
    }
    const PKCE pkce(PKCE::randomURLSafe(PKCE::Sizes::verifierBytes),
                    PKCE::randomURLSafe(PKCE::Sizes::stateBytes));
    if (!authenticator) {
        throw MailError::authFailed(kNoWindow);
    }
    // Loopback redirects (RFC 8252 section 7.3): Google takes the address
    // literal, Microsoft's public clients register "localhost".
    const WebAuthenticator::Redirect redirect =
        microsoft ? WebAuthenticator::Redirect{"localhost", "/auth"}
                  : WebAuthenticator::Redirect{"127.0.0.1", "/oauthredirect"};
    auto session = authenticator->start(redirect);
    // The session decides the port, so the config takes its redirect URI before the client is
    // built from that config.
    config->redirectURI = session->redirectURI();

    auto http = environment.session();
    OAuthClient client(*config, *http);
    auto waiting = session->wait(client.authorizationURL(pkce, loginHint), pkce.state());
    const std::string redirected = co_await waiting;
    // The session is done once its one redirect has arrived; the code is then read from the
    // redirect with the same PKCE values that built the URL.
    session.reset();
    const std::string code = client.authorizationCode(redirected, pkce);

    // Copies of the client, code and PKCE values go to the pool thread, and the captured http
    // keeps alive the session the client refers to.
    auto call = [http, client, code, pkce] {
        return client.exchange(code, pkce);
    };
    auto pending = onPool(std::move(call));
    TokenSet tokens = co_await pending;
    // Without a refresh token the account could not renew its access later, so the sign-in fails
    // here.
    if (!tokens.refreshToken) {
        throw MailError::authFailed(kNoOfflineAccess);
    }
    co_return Authorized{http, client, std::move(tokens)};
}

// A token manager over the new tokens alone: nothing reaches the keyring
// before the caller decides to keep the account.
std::shared_ptr<TokenManager> transientTokens(const UUID& accountID, const Authorized& authorized,
                                              const TokenSet& tokens) {
    // The store is seeded with the new tokens under the account id before the token manager is
    // given it.
    auto store = std::make_shared<InMemorySecretStore>();
    store->write(Credential::oauth(tokens), accountID);
    return std::make_shared<TokenManager>(accountID, authorized.client, std::move(store));
}

} // namespace

std::optional<std::string> microsoftAddress(const Json& claims) {
    if (!claims.is_object()) {
        return std::nullopt;
    }
    std::optional<std::string> address;
    // The first claim that is a text wins, even without an "@": {"email": "name",
    // "preferred_username": "a@b"} gives none, while {"email": 5, "preferred_username": "a@b"}
    // gives "a@b".
    for (const char* claim : {"email", "preferred_username"}) {
        const auto found = claims.find(claim);
        if (found != claims.end() && found->is_string()) {
            address = found->get<std::string>();
            break;
        }
    }
    if (!address || address->find('@') == std::string::npos) {
        return std::nullopt;
    }
    return address;
}

QCoro::Task<SignInResult> signInWithGoogle(UUID accountID, std::optional<std::string> loginHint,
                                           std::shared_ptr<WebAuthenticator> authenticator,
                                           SignInEnvironment environment) {
    auto authorizing = authorize(ProviderKind::google, std::move(loginHint),
                                 std::move(authenticator), environment);
    Authorized authorized = co_await authorizing;

    auto tokens = transientTokens(accountID, authorized, authorized.tokens);
    auto call = [http = authorized.http, tokens, environment] {
        return environment.profileEmail(tokens, environment);
    };
    auto pending = onPool(std::move(call));
    // The address comes from the Gmail profile, asked with the in-memory token manager, so nothing
    // has been stored yet.
    const std::string address = co_await pending;

    Account account(accountID, ProviderKind::google, address, std::nullopt, std::nullopt);
    // A Google account carries no display name or server settings, and its credential keeps the
    // whole exchanged token set.
    co_return SignInResult{std::move(account), Credential::oauth(authorized.tokens)};
}

QCoro::Task<SignInResult> signInWithMicrosoft(UUID accountID, std::optional<std::string> loginHint,
                                              std::shared_ptr<WebAuthenticator> authenticator,
                                              SignInEnvironment environment) {
    auto authorizing = authorize(ProviderKind::microsoft, std::move(loginHint),
                                 std::move(authenticator), environment);
    Authorized authorized = co_await authorizing;

    const Json claims = authorized.tokens.idClaims();
    const auto address = microsoftAddress(claims);
    if (!address) {
        throw MailError::authFailed(kNoMicrosoftAddress);
    }
    std::optional<std::string> displayName;
    if (const auto name = claims.find("name"); name != claims.end() && name->is_string()) {
        displayName = name->get<std::string>();
    }
    // The ID token only named the account: it is neither kept nor returned.
    TokenSet kept = authorized.tokens;
    // The stripped set both signs in to the mail servers and becomes the returned credential.
    kept.idToken.reset();

    const ServerSettings servers = environment.microsoftServers(*address);
    auto tokens = transientTokens(accountID, authorized, kept);
    auto call = [http = authorized.http, tokens, servers, environment] {
        environment.verifyServers(servers, MailAuth::oauth(tokens), environment.transports);
    };
    auto pending = onPool(std::move(call));
    try {
        co_await pending;
    } catch (const MailError& error) {
        // Only a refused sign-in is reworded with the Outlook IMAP hint; any other error passes
        // through unchanged.
        if (error.kind() == MailError::Kind::notSignedIn) {
            throw MailError::authFailed(kOutlookRefused);
        }
        throw;
    }

    Account account(accountID, ProviderKind::microsoft, *address, displayName, servers);
    co_return SignInResult{std::move(account), Credential::oauth(std::move(kept))};
}

QCoro::Task<> revokeToken(Credential credential, ProviderKind provider,
                          SignInEnvironment environment) {
    const TokenSet* tokens = credential.asOAuth();
    // Microsoft accounts and password credentials return at once, without any request.
    if (provider != ProviderKind::google || tokens == nullptr) {
        co_return;
    }
    const std::string token = tokens->refreshToken.value_or(tokens->accessToken);
    HTTPRequest request(environment.googleRevokeURL.absoluteString(), "POST");
    request.timeoutSeconds = 60;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.body = SecureHTTP::formBody({{"token", token}});
    // The call and its wait sit in one try, so a network error, or a timeout after 60 seconds, is
    // swallowed.
    try {
        auto call = [http = environment.session(), request] {
            http->data(request);
        };
        auto pending = onPool(std::move(call));
        co_await pending;
    } catch (...) {
        // The account is gone either way; the token expires on its own.
    }
}

} // namespace qp
