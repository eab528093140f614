#pragma once

#include "app/model/SignInEnvironment.hpp"
#include "support/FakeOAuthServer.hpp"

namespace qp::test {

// The real services' environment with every OAuth endpoint at the fake
// server, trusting its test CA.
inline SignInEnvironment loopbackEnvironment(const FakeOAuthServer& oauth, BuildSettings build) {
    auto env = SignInEnvironment::production(std::move(build));
    env.googleAuthorizeURL = *URL::parse(oauth.authorizeURL());
    env.googleTokenURL = *URL::parse(oauth.tokenURL());
    env.googleRevokeURL = *URL::parse(oauth.revokeURL());
    env.microsoftAuthorizeURL = *URL::parse(oauth.authorizeURL());
    env.microsoftTokenURL = *URL::parse(oauth.tokenURL());
    env.caFile = oauth.caFile();
    return env;
}

} // namespace qp::test
