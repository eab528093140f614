#pragma once

#include "app/model/BuildSettings.hpp"
#include "auth/OAuthConfig.hpp"
#include "model/ServerSettings.hpp"
#include "net/MailTransport.hpp"
#include "net/SecureHTTP.hpp"
#include "provider/MailAuth.hpp"
#include "util/URL.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qp {

// Everything the sign-in flows and the accounts' token managers reach out to:
// the client ids, the OAuth and revocation endpoints, the Gmail host, the
// trust anchors, the servers of the Microsoft check, the mail connections and
// the two account checks. production() gives the real services; tests point
// every member at loopback. Never read from the process environment.
struct SignInEnvironment {
    BuildSettings build;
    URL googleAuthorizeURL;
    URL googleTokenURL;
    URL googleRevokeURL;
    URL microsoftAuthorizeURL;
    URL microsoftTokenURL;
    // Scheme, host and port of the Gmail interface; none: Gmail's own.
    std::optional<URL> gmailAPIBase;
    // PEM trust anchors for the HTTPS requests; empty: the system's.
    std::string caFile;
    // The servers a Microsoft account is checked and served on, for its address.
    std::function<ServerSettings(const std::string& address)> microsoftServers;
    MailTransportFactory transports;

    // The Gmail profile's address, asked with the given token manager.
    using ProfileLookup =
        std::function<std::string(std::shared_ptr<TokenManager>, const SignInEnvironment&)>;
    ProfileLookup profileEmail;
    // The IMAP and then SMTP sign-in check; stores nothing. A refused sign-in
    // is MailError::notSignedIn.
    using ServerCheck =
        std::function<void(const ServerSettings&, const MailAuth&, const MailTransportFactory&)>;
    ServerCheck verifyServers;

    // The real services, with the ids of `build`.
    static SignInEnvironment production(BuildSettings build);

    // The provider's OAuth settings on this environment's endpoints; none when
    // the build has no client id for it (google for every kind but microsoft).
    std::optional<OAuthConfig> oauthConfig(ProviderKind kind) const;

    // An HTTPS session that trusts caFile (the shared one when it is empty).
    std::shared_ptr<const SecureHTTP> session() const;
};

} // namespace qp
