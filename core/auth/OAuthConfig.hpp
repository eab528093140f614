#pragma once

#include "model/ProviderKind.hpp"
#include "util/URL.hpp"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One provider's OAuth 2.0 settings. The presets are starting values; every
// field may be changed (the desktop sign-in sets redirectURI to its loopback
// listener, RFC 8252).
struct OAuthConfig {
    ProviderKind provider = ProviderKind::google;
    std::string clientID;
    URL authorizeURL;
    URL tokenURL;
    std::string redirectURI;
    std::vector<std::string> scopes;
    // Further authorization query parameters; sent ordered by key.
    std::map<std::string, std::string> extraAuthorizeParams;
    // Installed-app clients of some providers carry a secret that is public by
    // design (RFC 8252 section 8.5); sent with token requests only when set.
    std::string clientSecret;

    static OAuthConfig google(std::string clientID);
    static OAuthConfig microsoft(std::string clientID, std::string_view bundleID);

    // redirectURI before its first ":", or all of it when it has none.
    std::string callbackScheme() const;

    friend bool operator==(const OAuthConfig&, const OAuthConfig&) = default;
};

} // namespace qp
