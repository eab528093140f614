/*
 * Builds on ModelFixture with a real sign-in path and a keyring: its factory records the token
 * manager of each Google provider it makes, its secret store is a KeychainStore, and its sign-in
 * environment answers the profile lookup with `profileAddress` and checks servers by counting
 * calls and rejecting any password other than `goodPassword`. Browser sign-in goes through a
 * LoopbackBrowserAuthenticator that opens pages with `browser` and shows no dialog. `listed` seeds
 * an account and its keyring credential together, and `stored`, `storedList` and `addresses` read
 * back the keyring, the saved preferences and the model.
 */
#pragma once

// A real AppModel whose credentials live in the test's own Secret Service,
// signing in through the loopback listener with a fake browser against fake
// OAuth endpoints; the Gmail profile and the server check are stand-ins.

#include "app/platform/LoopbackBrowserAuthenticator.hpp"
#include "app_model/ModelFixture.hpp"
#include "app_signin/AwaitTask.hpp"
#include "app_signin/FakeBrowser.hpp"
#include "app_signin/LoopbackEnvironment.hpp"
#include "storage/KeychainStore.hpp"
#include "support/FakeOAuthServer.hpp"

#include <atomic>

namespace qp::test {

// Keeps the token manager each OAuth provider was built with.
class TokenKeepingFactory : public ScriptedFactory {
public:
    // Records the token manager under the account's id before passing it on, so a second Google
    // provider for the same id replaces the earlier entry.
    std::shared_ptr<MailProvider> makeGoogle(const Account& account,
                                             std::shared_ptr<TokenManager> tokenManager,
                                             std::shared_ptr<MailCache> cache) override {
        tokens[account.id] = tokenManager;
        return ScriptedFactory::makeGoogle(account, std::move(tokenManager), std::move(cache));
    }
    // The last token manager handed to `makeGoogle` for each account id.
    std::map<UUID, std::shared_ptr<TokenManager>> tokens;
};

class AccountsFixture : public ModelFixture {
protected:
    void SetUp() override {
        factory = keepingFactory;
        secretStore = keychain;
        auto env = loopbackEnvironment(oauth, build);
        env.profileEmail = [this](std::shared_ptr<TokenManager>, const SignInEnvironment&) {
            return profileAddress;
        };
        env.verifyServers = [this](const ServerSettings&, const MailAuth& auth,
                                   const MailTransportFactory&) {
            // Counted before the check, so a refused password still adds one.
            ++serverChecks;
            // Only password sign-ins are compared; OAuth sign-ins always pass this check.
            if (auth.kind() == MailAuth::Kind::password && auth.passwordText() != goodPassword) {
                throw MailError::notSignedIn();
            }
        };
        signInEnvironment = env;
        LoopbackBrowserAuthenticator::Options options;
        options.opener = browser.opener();
        options.showDialog = false;
        webAuthenticator = std::make_shared<LoopbackBrowserAuthenticator>(options);
    }

    // The model fixture is torn down first; the browser is joined only after that.
    void TearDown() override {
        ModelFixture::TearDown();
        browser.join();
    }

    // A listed account with its credential in the keyring.
    Account listed(ProviderKind kind, const std::string& email,
                   std::optional<Credential> credential = std::nullopt) {
        // Google accounts carry no server settings; every other kind gets the fixture's `server()`
        // settings.
        Account account(UUID::random(), kind, email, std::nullopt,
                        kind == ProviderKind::google ? std::nullopt
                                                     : std::optional<ServerSettings>(server()));
        // With no credential given, IMAP accounts get `goodPassword`, so `verifyServers` accepts
        // them, and other kinds get an OAuth token set that expires an hour from now.
        if (!credential) {
            credential =
                kind == ProviderKind::imap
                    ? Credential::password(goodPassword)
                    : Credential::oauth(TokenSet{
                          "old-access", "old-refresh", Date::now().addingSeconds(3600), {}});
        }
        keychain->write(*credential, account.id);
        accounts.push_back(account);
        return account;
    }

    std::optional<Credential> stored(const UUID& id) { return keychain->read(id); }
    std::vector<Account> storedList() {
        // Decodes the account list saved in preferences, which can differ from what the model
        // currently holds.
        return AccountStore::decode(preferences->accountsData().toStdString());
    }
    std::vector<std::string> addresses() const {
        std::vector<std::string> out;
        for (const auto& account : model->accounts()) {
            out.push_back(account.email);
        }
        return out;
    }

    std::shared_ptr<TokenKeepingFactory> keepingFactory = std::make_shared<TokenKeepingFactory>();
    std::shared_ptr<KeychainStore> keychain =
        std::make_shared<KeychainStore>(KeychainStore::credentialsService(""));
    FakeOAuthServer oauth;
    FakeBrowser browser;
    std::string profileAddress = "someone@gmail.test";
    std::string goodPassword = "right password";
    std::atomic<int> serverChecks = 0;
};

} // namespace qp::test
