#pragma once

#include "app/model/SignInEnvironment.hpp"
#include "app/model/WebAuthenticator.hpp"
#include "model/Account.hpp"
#include "storage/Credential.hpp"
#include "util/JsonFwd.hpp"
#include "util/UUID.hpp"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>
#include <string>

namespace qp {

// What a sign-in hands back: the account as the provider describes it and its
// new credential. Nothing of it is stored yet.
struct SignInResult {
    Account account;
    // (A placeholder until set: QCoro::waitFor needs a default value.)
    Credential credential = Credential::password({});
};

// Why a web sign-in cannot start in this build: its client id is missing
// ("Google sign-in isn't available in this build."; the README names the
// build setting).
std::string signInNotConfiguredText(ProviderKind kind);

// The OAuth 2.0 authorization-code flow with PKCE (S256) in the user's browser,
// then the account's address: Google's from the Gmail profile, Microsoft's
// from the ID token, checked against the mail servers. `accountID` is the id
// the account gets (a fresh one, or the renewed account's own); `loginHint` is
// proposed on the provider's page. Run on the GUI thread; network work runs on
// the core pool. Throws MailError (cancelled when the user gives up) and the
// network's errors.
QCoro::Task<SignInResult> signInWithGoogle(UUID accountID, std::optional<std::string> loginHint,
                                           std::shared_ptr<WebAuthenticator> authenticator,
                                           SignInEnvironment environment);
QCoro::Task<SignInResult> signInWithMicrosoft(UUID accountID, std::optional<std::string> loginHint,
                                              std::shared_ptr<WebAuthenticator> authenticator,
                                              SignInEnvironment environment);

// The address in Microsoft's ID-token claims: "email" when it is a text, else
// "preferred_username" when it is a text; none without one or without an "@".
std::optional<std::string> microsoftAddress(const Json& claims);

// Asks Google to forget the tokens of a removed account: the refresh token,
// else the access token. Nothing for other kinds or for passwords. Every
// outcome is dropped; never throws.
QCoro::Task<> revokeToken(Credential credential, ProviderKind provider,
                          SignInEnvironment environment);

} // namespace qp
