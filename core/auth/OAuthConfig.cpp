/*
 * Builds the two provider presets of OAuthConfig from a client ID: fixed endpoint URLs, scopes and
 * extra authorization parameters, plus a redirect URI derived from the client ID or from a bundle
 * ID. Every built-in URL goes through fixedURL, which turns a parse failure into a logic_error,
 * since each caller here passes a literal. callbackScheme reads back the scheme part of whichever
 * redirectURI the config ends up holding.
 */
#include "auth/OAuthConfig.hpp"

#include "util/AsciiText.hpp"

#include <stdexcept>

namespace qp {

namespace {

// A parse failure can only mean a malformed literal in this file, so it is raised as a programming
// error, not a runtime one.
URL fixedURL(std::string_view text) {
    auto url = URL::parse(text);
    if (!url) {
        throw std::logic_error("malformed built-in URL");
    }
    return *url;
}

// "a.b..c" gives "c.b.a": Google's installed-app redirect scheme.
std::string reversedDomain(std::string_view clientID) {
    // Empty pieces are dropped, so leading, trailing or doubled dots add no empty labels; an ID
    // without dots comes back unchanged, and an empty ID gives an empty string.
    const std::vector<std::string_view> pieces = text::splitSkippingEmpty(clientID, '.');
    std::string joined;
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        if (!joined.empty()) {
            joined += '.';
        }
        joined += *it;
    }
    return joined;
}

} // namespace

OAuthConfig OAuthConfig::google(std::string clientID) {
    OAuthConfig config;
    config.provider = ProviderKind::google;
    // Must run before clientID is moved from below, or it would read a moved-from string; for
    // example "a.b" gives "b.a:/oauthredirect".
    config.redirectURI = reversedDomain(clientID) + ":/oauthredirect";
    config.clientID = std::move(clientID);
    config.authorizeURL = fixedURL("https://accounts.google.com/o/oauth2/v2/auth");
    config.tokenURL = fixedURL("https://oauth2.googleapis.com/token");
    config.scopes = {"https://www.googleapis.com/auth/gmail.modify"};
    config.extraAuthorizeParams = {{"access_type", "offline"},
                                   {"prompt", "consent select_account"}};
    return config;
}

OAuthConfig OAuthConfig::microsoft(std::string clientID, std::string_view bundleID) {
    OAuthConfig config;
    config.provider = ProviderKind::microsoft;
    config.clientID = std::move(clientID);
    config.authorizeURL =
        fixedURL("https://login.microsoftonline.com/consumers/oauth2/v2.0/authorize");
    config.tokenURL = fixedURL("https://login.microsoftonline.com/consumers/oauth2/v2.0/token");
    config.redirectURI = "msauth." + std::string(bundleID) + "://auth";
    config.scopes = {"https://outlook.office.com/IMAP.AccessAsUser.All",
                     "https://outlook.office.com/SMTP.Send",
                     "offline_access",
                     "openid",
                     "email",
                     "profile"};
    config.extraAuthorizeParams = {{"prompt", "select_account"}};
    return config;
}

std::string OAuthConfig::callbackScheme() const {
    // With no colon, find returns npos and substr takes the whole string; "b.a:/oauthredirect"
    // gives "b.a".
    return redirectURI.substr(0, redirectURI.find(':'));
}

} // namespace qp
