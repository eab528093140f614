// Account management: web sign-in and its renewal, IMAP accounts, nicknames,
// order and removal. Keeps the list, the keyring, the caches and the
// in-memory services consistent as accounts come and go.
#include "app/model/AppModel.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/SignInFlows.hpp"
#include "app/model/Spawn.hpp"
#include "model/AccountStore.hpp"
#include "model/MailError.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qp {

namespace {

constexpr char kPasswordRefused[] = "The server didn't accept the user name or password.";
constexpr char kAppSpecificPassword[] =
    " Some providers (iCloud, Yahoo, Gmail) need an app-specific password.";

bool sameAddress(const std::string& a, const std::string& b) {
    return text::lowercased(a) == text::lowercased(b);
}

std::string trimmed(const std::string& value, std::string_view blanks) {
    const auto first = value.find_first_not_of(blanks);
    if (first == std::string::npos) {
        return {};
    }
    const auto last = value.find_last_not_of(blanks);
    return value.substr(first, last - first + 1);
}

// Sets signingIn for the whole run of an operation, however it ends.
struct SigningIn {
    explicit SigningIn(AppModel* model) : model(model) { model->setSigningIn(true); }
    ~SigningIn() { model->setSigningIn(false); }
    AppModel* model;
};

QCoro::Task<SignInResult> runFlow(ProviderKind kind, UUID accountID,
                                  std::optional<std::string> loginHint,
                                  std::shared_ptr<WebAuthenticator> authenticator,
                                  SignInEnvironment environment) {
    if (kind == ProviderKind::microsoft) {
        return signInWithMicrosoft(accountID, std::move(loginHint), std::move(authenticator),
                                   std::move(environment));
    }
    return signInWithGoogle(accountID, std::move(loginHint), std::move(authenticator),
                            std::move(environment));
}

} // namespace

void AppModel::saveAccounts() {
    preferences_->setAccountsData(QByteArray::fromStdString(AccountStore::encode(accounts_)));
}

QCoro::Task<> AppModel::storeCredential(UUID accountID, Credential credential,
                                        std::string address) {
    // The old manager could otherwise finish a refresh after this write and
    // put the old tokens back over the new ones.
    const bool wasListed = isListed(accountID);
    std::shared_ptr<TokenManager> old;
    if (auto found = tokenManagers_.find(accountID); found != tokenManagers_.end()) {
        old = std::move(found->second);
        tokenManagers_.erase(found);
    }
    // The user has just given this secret: a locked keyring may ask to be
    // unlocked to keep it, even after an earlier prompt was dismissed.
    allowUnlockPrompts();
    auto call = [secrets = secrets_, old, credential, accountID,
                 label = KeychainStore::credentialLabel(credential, address)] {
        if (old) {
            old->close();
        }
        secrets->write(credential, accountID, label);
    };
    auto pending = onPool(std::move(call));
    co_await pending;
    if (wasListed && !isListed(accountID)) {
        // Removed during the write, after its credential was deleted: the
        // new one must not stay behind.
        auto undo = [secrets = secrets_, accountID] {
            secrets->remove(accountID);
        };
        auto undoing = onPool(std::move(undo));
        co_await undoing;
        co_return;
    }
    // A provider build that read the keyring before this point is stale.
    ++credentialGenerations_[accountID];
    providers_.erase(accountID);
    if (needsReauth_.contains(accountID)) {
        removeNeedsReauth(accountID);
    }
}

QCoro::Task<> AppModel::signIn(ProviderKind kind) {
    SigningIn running(this);
    const UUID newID = UUID::random();
    std::optional<SignInResult> result;
    try {
        auto flow = runFlow(kind, newID, std::nullopt, webAuthenticator_, signInEnvironment_);
        result = co_await flow;
    } catch (...) {
        handleError(std::current_exception(), std::nullopt);
        co_return;
    }
    // The list of this moment: other operations ran while the browser was up.
    const auto same = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) {
        return a.provider == result->account.provider &&
               sameAddress(a.email, result->account.email);
    });
    try {
        if (same != accounts_.end()) {
            // The listed entry stays exactly as it is; only its tokens change.
            const UUID id = same->id;
            auto storing = storeCredential(id, result->credential, same->email);
            co_await storing;
            if (isListed(id)) {
                select(SidebarItem{id, MailboxRef::system(Mailbox::inbox)});
            }
        } else {
            auto storing = storeCredential(newID, result->credential, result->account.email);
            co_await storing;
            auto updated = accounts_;
            updated.push_back(result->account);
            setAccounts(std::move(updated));
            saveAccounts();
            select(SidebarItem{newID, MailboxRef::system(Mailbox::inbox)});
        }
    } catch (...) {
        handleError(std::current_exception(), std::nullopt);
    }
}

void AppModel::signInAgain(const Account& account) {
    if (account.provider == ProviderKind::imap) {
        setImapSetupAccountID(account.id);
        emit openWindowRequested(QStringLiteral("imap-setup"));
        return;
    }
    spawnTask([this, account]() -> QCoro::Task<> { co_await reauthenticate(account); }, false);
}

QCoro::Task<> AppModel::reauthenticate(Account account) {
    SigningIn running(this);
    try {
        auto flow = runFlow(account.provider, account.id, account.email, webAuthenticator_,
                            signInEnvironment_);
        const SignInResult result = co_await flow;
        if (!sameAddress(result.account.email, account.email)) {
            throw MailError::authFailed("You signed in as " + result.account.email + ", not " +
                                        account.email + ".");
        }
        // Removed while the browser was up: its credential must not come back.
        if (!isListed(account.id)) {
            co_return;
        }
        auto storing = storeCredential(account.id, result.credential, account.email);
        co_await storing;
        auto refreshing = refreshAll();
        co_await refreshing;
    } catch (...) {
        handleError(std::current_exception(), std::nullopt);
    }
}

QCoro::Task<> AppModel::addIMAPAccount(std::string email, std::string name, ServerSettings settings,
                                       std::string password) {
    SigningIn running(this);
    auto call = [check = signInEnvironment_.verifyServers,
                 transports = signInEnvironment_.transports, settings, password] {
        check(settings, MailAuth::password(password), transports);
    };
    auto pending = onPool(std::move(call));
    try {
        co_await pending;
    } catch (const MailError& error) {
        if (error.kind() == MailError::Kind::notSignedIn) {
            // A refusal that names its server (the outgoing one, when the
            // incoming one took the password) keeps that name.
            const std::string& said = error.errorDescription();
            const bool named = said != MailError::notSignedIn().errorDescription();
            throw MailError::authFailed((named ? said : std::string(kPasswordRefused)) +
                                        kAppSpecificPassword);
        }
        throw;
    }

    // The list of this moment: the account edited, else one with this address.
    auto found = accounts_.end();
    if (imapSetupAccountID_) {
        found = std::find_if(accounts_.begin(), accounts_.end(),
                             [&](const Account& a) { return a.id == *imapSetupAccountID_; });
    }
    if (found == accounts_.end()) {
        found = std::find_if(accounts_.begin(), accounts_.end(), [&](const Account& a) {
            return a.provider == ProviderKind::imap && sameAddress(a.email, email);
        });
    }
    Account account = found != accounts_.end() ? *found
                                               : Account(UUID::random(), ProviderKind::imap, {},
                                                         std::nullopt, std::nullopt);
    account.email = email;
    account.displayName = name.empty() ? std::nullopt : std::optional<std::string>(name);
    account.server = settings;

    const bool updating = found != accounts_.end();
    auto storing = storeCredential(account.id, Credential::password(password), account.email);
    co_await storing;
    if (updating && !isListed(account.id)) {
        // Removed meanwhile: it stays removed.
        setImapSetupAccountID(std::nullopt);
        co_return;
    }

    auto updated = accounts_;
    const auto slot = std::find_if(updated.begin(), updated.end(),
                                   [&](const Account& a) { return a.id == account.id; });
    if (slot != updated.end()) {
        *slot = account;
    } else {
        updated.push_back(account);
    }
    setAccounts(std::move(updated));
    saveAccounts();
    setImapSetupAccountID(std::nullopt);
    if (sidebarSelection_ && sidebarSelection_->accountID == account.id) {
        auto refreshing = refreshAll();
        co_await refreshing;
    } else {
        select(SidebarItem{account.id, MailboxRef::system(Mailbox::inbox)});
    }
}

QCoro::Task<> AppModel::unlockKeyring() {
    allowUnlockPrompts();
    // A provider made while its cache key was out of reach has no cache: it
    // is made again with one.
    for (const auto& [id, problem] : keyringProblems_) {
        if (problem.secret == KeyringProblem::Secret::cacheKey) {
            providers_.erase(id);
        }
    }
    auto refreshing = refreshAll();
    co_await refreshing;
}

void AppModel::setNickname(const std::string& nickname, const UUID& accountID) {
    auto updated = accounts_;
    const auto found = std::find_if(updated.begin(), updated.end(),
                                    [&](const Account& a) { return a.id == accountID; });
    if (found == updated.end()) {
        return;
    }
    const std::string cleaned = trimmed(nickname, " \t\r\n");
    found->nickname = cleaned.empty() ? std::nullopt : std::optional<std::string>(cleaned);
    setAccounts(std::move(updated));
    saveAccounts();
}

void AppModel::moveAccounts(const std::set<std::size_t>& fromOffsets, std::size_t toOffset) {
    std::vector<Account> moved;
    std::vector<Account> rest;
    // The run goes in front of the account that stood at toOffset: after every
    // account that stays and stood before it.
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < accounts_.size(); ++i) {
        if (fromOffsets.contains(i)) {
            moved.push_back(accounts_[i]);
        } else {
            rest.push_back(accounts_[i]);
            if (i < toOffset) {
                ++insertAt;
            }
        }
    }
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(insertAt), moved.begin(), moved.end());
    setAccounts(std::move(rest));
    saveAccounts();
}

void AppModel::removeAccount(const Account& account) {
    const UUID id = account.id;

    // What is still working for the account is closed in the task below,
    // before the keyring items go, so nothing writes them back.
    std::shared_ptr<TokenManager> tokens;
    if (auto found = tokenManagers_.find(id); found != tokenManagers_.end()) {
        tokens = std::move(found->second);
        tokenManagers_.erase(found);
    }
    std::shared_ptr<MailCache> mailCache;
    if (auto found = caches_.find(id); found != caches_.end()) {
        mailCache = std::move(found->second);
        caches_.erase(found);
    }
    providers_.erase(id);
    // Its copies waiting for the server go with it (the question asked
    // first names them).
    sentCopies_.erase(id);
    if (counts_.contains(id)) {
        auto updated = counts_;
        updated.erase(id);
        setCounts(std::move(updated));
    }
    if (labels_.contains(id)) {
        auto updated = labels_;
        updated.erase(id);
        setLabels(std::move(updated));
    }
    if (needsReauth_.contains(id)) {
        removeNeedsReauth(id);
    }
    clearAccountError(id);
    // Its pages waiting for the server no longer concern anyone.
    if (waitingLoads_.erase(id) > 0) {
        emit waitingForServerChanged();
    }

    auto remaining = accounts_;
    std::erase_if(remaining, [&](const Account& a) { return a.id == id; });
    setAccounts(std::move(remaining));
    saveAccounts();

    if (preferences_->storedDefaultAccountID() == id) {
        preferences_->setValue(QStringLiteral("defaultAccountID"), QString());
    }
    if (sidebarSelection_ && sidebarSelection_->accountID == id) {
        setSidebarSelection(std::nullopt);
        setPath({});
        setMessages({});
        // Its page still on the way (from the server or the stored one that
        // stands in) must not land on an empty window.
        resetPaging();
        if (!accounts_.empty()) {
            select(SidebarItem{accounts_.front().id, MailboxRef::system(Mailbox::inbox)});
        }
    }

    const std::optional<std::filesystem::path> folder =
        cacheRoot_ ? std::optional(MailCache::accountDirectory(*cacheRoot_, id)) : std::nullopt;
    spawnTask(
        [this, id, kind = account.provider, tokens, mailCache, folder]() -> QCoro::Task<> {
            struct Outcome {
                std::optional<Credential> credential;
                std::exception_ptr credentialDelete;
                std::exception_ptr keyDelete;
            };
            auto call = [secrets = secrets_, keys = cacheKeys_, id, tokens, mailCache, folder] {
                if (tokens) {
                    tokens->close();
                }
                if (mailCache) {
                    mailCache->close();
                }
                Outcome outcome;
                try {
                    outcome.credential = secrets->read(id);
                } catch (...) {
                    // Unreadable counts as none: nothing to revoke.
                }
                try {
                    secrets->remove(id);
                } catch (...) {
                    outcome.credentialDelete = std::current_exception();
                }
                // By path: no cache (and no new key) is made only to be emptied,
                // and a locked keyring does not keep the files.
                if (folder) {
                    std::error_code ignored;
                    std::filesystem::remove_all(*folder, ignored);
                }
                try {
                    keys->remove(id);
                } catch (...) {
                    outcome.keyDelete = std::current_exception();
                }
                return outcome;
            };
            auto pending = onPool(std::move(call));
            const Outcome outcome = co_await pending;
            // The removal went on; the user learns that a secret stayed behind.
            handleError(outcome.credentialDelete, std::nullopt);
            handleError(outcome.keyDelete, std::nullopt);
            if (outcome.credential) {
                auto revoking = revokeToken(*outcome.credential, kind, signInEnvironment_);
                co_await revoking;
            }
        },
        false);
}

} // namespace qp
