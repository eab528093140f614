/*
 * Builds the production set of sign-in endpoints and account checks, turns the build's client ids
 * into OAuth settings on this environment's endpoints, and hands out HTTPS sessions for them.
 * production() fills the endpoint members that oauthConfig() later copies over the providers'
 * defaults, so an environment whose members are replaced sends every flow there.
 */
#include "app/model/SignInEnvironment.hpp"

#include "gmail/GmailProvider.hpp"
#include "imapprovider/IMAPProvider.hpp"
#include "net/MailTransports.hpp"

namespace qp {

namespace {

constexpr char kGoogleRevokeURL[] = "https://oauth2.googleapis.com/revoke";

} // namespace

SignInEnvironment SignInEnvironment::production(BuildSettings build) {
    SignInEnvironment environment;
    // These configs are made with empty client ids only to take the providers' default endpoints;
    // they come before `build` is moved, because the Microsoft one reads its bundle id.
    const OAuthConfig google = OAuthConfig::google({});
    const OAuthConfig microsoft = OAuthConfig::microsoft({}, build.bundleID());
    environment.build = std::move(build);
    environment.googleAuthorizeURL = google.authorizeURL;
    environment.googleTokenURL = google.tokenURL;
    // A fixed, well-formed text: parsing cannot fail.
    environment.googleRevokeURL = *URL::parse(kGoogleRevokeURL);
    environment.microsoftAuthorizeURL = microsoft.authorizeURL;
    environment.microsoftTokenURL = microsoft.tokenURL;
    environment.microsoftServers = [](const std::string& address) {
        return ServerSettings::outlook(address);
    };
    environment.transports = MailTransports::network();
    environment.profileEmail = [](std::shared_ptr<TokenManager> tokens,
                                  const SignInEnvironment& from) {
        // A new session for each lookup, held in this local so the raw pointer in options stays
        // valid until profileEmail returns.
        const auto http = from.session();
        GmailProvider::Options options;
        options.apiBase = from.gmailAPIBase;
        options.http = http.get();
        return GmailProvider::profileEmail(std::move(tokens), options);
    };
    environment.verifyServers = [](const ServerSettings& settings, const MailAuth& auth,
                                   const MailTransportFactory& transports) {
        IMAPProvider::verify(settings, auth, transports);
    };
    return environment;
}

std::optional<OAuthConfig> SignInEnvironment::oauthConfig(ProviderKind kind) const {
    // Only microsoft takes this branch; every other kind gets the Google settings, client secret
    // included, and in both cases the environment's endpoints replace the defaults.
    if (kind == ProviderKind::microsoft) {
        const auto clientID = build.infoPlistString("QPMicrosoftClientID");
        if (!clientID) {
            return std::nullopt;
        }
        OAuthConfig config = OAuthConfig::microsoft(*clientID, build.bundleID());
        config.authorizeURL = microsoftAuthorizeURL;
        config.tokenURL = microsoftTokenURL;
        return config;
    }
    const auto clientID = build.infoPlistString("QPGoogleClientID");
    if (!clientID) {
        return std::nullopt;
    }
    OAuthConfig config = OAuthConfig::google(*clientID);
    config.clientSecret = build.googleClientSecret;
    config.authorizeURL = googleAuthorizeURL;
    config.tokenURL = googleTokenURL;
    return config;
}

std::shared_ptr<const SecureHTTP> SignInEnvironment::session() const {
    // With caFile empty, the shared session is wrapped with a no-op deleter so it is never freed
    // through this pointer; otherwise each call makes a new session.
    if (caFile.empty()) {
        // The process-wide session lives for the whole run.
        return std::shared_ptr<const SecureHTTP>(&SecureHTTP::shared(), [](const SecureHTTP*) {});
    }
    return std::make_shared<SecureHTTP>(caFile);
}

} // namespace qp
