// Per-account services: the mail provider and the encrypted cache, each made
// on first use. Keyring reads and cache-folder work run on the core pool.
#include "app/model/AppModel.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/ProviderFactory.hpp"
#include "auth/OAuthConfig.hpp"
#include "imapprovider/SentCopies.hpp"
#include "storage/AESGCMCipher.hpp"
#include "storage/CacheKey.hpp"
#include "storage/StorageLimits.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qp {

namespace {

// Said once a new cache key has cleared a folder that held Sent copies: they
// were sealed under the key that is gone, so they can never be filed.
std::string lostHeldCopiesText(const std::string& address, int count) {
    const bool one = count == 1;
    return "The keyring no longer has the key to the mail Quillpost kept on this computer "
           "for " +
           address +
           " (the keyring may have been reset, or this home folder came from another "
           "computer), so Quillpost starts afresh with a new key. " +
           (one ? std::string("1 sent message") : std::to_string(count) + " sent messages") +
           " will have no copy in the Sent folder: " +
           (one ? "its copy was" : "their copies were") +
           " waiting on this computer to be saved there, and can\u2019t be opened without the "
           "old key. " +
           (one ? "The message itself went out." : "The messages themselves went out.");
}

} // namespace

void AppModel::lookupEnded() {
    for (auto waiting : std::exchange(lookupWaiters_, {})) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiting] { waiting.resume(); }, Qt::QueuedConnection);
    }
}

QCoro::Task<std::shared_ptr<MailProvider>> AppModel::provider(UUID accountID) {
    // Someone else is building this account's provider: take theirs.
    while (providerLookups_.contains(accountID)) {
        co_await LookupWait{this};
    }
    if (auto found = providers_.find(accountID); found != providers_.end()) {
        // A copy: QCoro moves from a non-const lvalue handed to co_return.
        co_return std::shared_ptr<MailProvider>(found->second);
    }
    if (!isListed(accountID)) {
        co_return std::shared_ptr<MailProvider>();
    }
    providerLookups_.insert(accountID);
    std::shared_ptr<MailProvider> made;
    std::exception_ptr failure;
    for (;;) {
        made = nullptr;
        failure = nullptr;
        const auto account = std::find_if(accounts_.begin(), accounts_.end(),
                                          [&](const Account& a) { return a.id == accountID; });
        if (account == accounts_.end()) {
            break;
        }
        const std::uint64_t generation = credentialGeneration(accountID);
        try {
            auto building = buildProvider(*account);
            made = co_await building;
        } catch (...) {
            failure = std::current_exception();
        }
        // A credential stored during the build: what was built holds the old one.
        if (credentialGeneration(accountID) == generation) {
            break;
        }
        // Its sign-in mark, too, was about the old credential.
        if (needsReauth_.contains(accountID)) {
            removeNeedsReauth(accountID);
        }
    }
    providerLookups_.erase(accountID);
    // A removed account gets nothing, even when the build finished.
    if (made && isListed(accountID)) {
        providers_[accountID] = made;
    } else {
        made = nullptr;
        if (auto tokens = tokenManagers_.find(accountID);
            tokens != tokenManagers_.end() && !isListed(accountID)) {
            tokens->second->close();
            tokenManagers_.erase(tokens);
        }
    }
    lookupEnded();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return made;
}

std::uint64_t AppModel::credentialGeneration(const UUID& accountID) const {
    const auto found = credentialGenerations_.find(accountID);
    return found != credentialGenerations_.end() ? found->second : 0;
}

QCoro::Task<std::shared_ptr<MailProvider>> AppModel::buildProvider(Account account) {
    const UUID id = account.id;
    if (account.provider != ProviderKind::imap) {
        // Tokens stored by an earlier version get a label that says what they
        // are (the token manager reads them later, and only by attributes).
        if (auto keyring = std::dynamic_pointer_cast<KeychainStore>(secrets_)) {
            auto call = [keyring, id, label = KeychainStore::signInLabel(account.email)] {
                try {
                    keyring->relabel(id, label);
                } catch (const KeychainError&) {
                }
            };
            auto pending = onPool(std::move(call));
            co_await pending;
        }
    }
    switch (account.provider) {
    case ProviderKind::google: {
        const auto config = signInEnvironment_.oauthConfig(ProviderKind::google);
        if (!config) {
            co_return std::shared_ptr<MailProvider>();
        }
        auto tokens =
            std::make_shared<TokenManager>(id, OAuthClient(*config, *oauthHTTP_), secrets_);
        tokenManagers_[id] = tokens;
        auto mailCache = co_await cache(id);
        co_return factory_->makeGoogle(account, std::move(tokens), std::move(mailCache));
    }
    case ProviderKind::imap: {
        std::optional<Credential> credential;
        std::optional<KeychainError> keyringFailure;
        bool readable = true;
        try {
            auto call = [secrets = secrets_, id, address = account.email] {
                auto read = secrets->read(id);
                // An item of an earlier version gets a label that says what it is.
                if (auto* keyring = dynamic_cast<KeychainStore*>(secrets.get()); keyring && read) {
                    try {
                        keyring->relabel(id, KeychainStore::credentialLabel(*read, address));
                    } catch (const KeychainError&) {
                    }
                }
                return read;
            };
            auto pending = onPool(std::move(call));
            credential = co_await pending;
        } catch (const KeychainError& error) {
            keyringFailure = error;
        } catch (...) {
            readable = false;
        }
        if (keyringFailure) {
            // A locked or missing keyring is not a lost password: the
            // account is not marked for a new one, and its mail stays.
            noteKeyringProblem(id, *keyringFailure, KeyringProblem::Secret::password);
            co_return std::shared_ptr<MailProvider>();
        }
        if (readable) {
            clearKeyringProblem(id);
        }
        if (!readable || !credential || !credential->asPassword()) {
            if (isListed(id)) {
                insertNeedsReauth(id);
            }
            co_return std::shared_ptr<MailProvider>();
        }
        const std::string password = *credential->asPassword();
        auto mailCache = co_await cache(id);
        try {
            co_return factory_->makeIMAP(account, password, std::move(mailCache), sentCopies(id));
        } catch (...) {
            if (isListed(id)) {
                insertNeedsReauth(id);
            }
            co_return std::shared_ptr<MailProvider>();
        }
    }
    case ProviderKind::microsoft: {
        const auto config = signInEnvironment_.oauthConfig(ProviderKind::microsoft);
        if (!config) {
            co_return std::shared_ptr<MailProvider>();
        }
        auto tokens =
            std::make_shared<TokenManager>(id, OAuthClient(*config, *oauthHTTP_), secrets_);
        tokenManagers_[id] = tokens;
        auto mailCache = co_await cache(id);
        try {
            co_return factory_->makeMicrosoft(account, std::move(tokens), std::move(mailCache),
                                              sentCopies(id));
        } catch (...) {
            co_return std::shared_ptr<MailProvider>();
        }
    }
    }
    co_return std::shared_ptr<MailProvider>();
}

std::shared_ptr<SentCopies::Shared> AppModel::sentCopies(const UUID& accountID) {
    // Removed during a build: what is built is dropped, and keeps nothing here.
    if (!isListed(accountID)) {
        return SentCopies::share();
    }
    auto& shared = sentCopies_[accountID];
    if (!shared) {
        shared = SentCopies::share();
    }
    return shared;
}

QCoro::Task<std::shared_ptr<MailCache>> AppModel::cache(UUID accountID) {
    // Two builds side by side could each store a new key, leaving one cache
    // under a key the keyring no longer holds.
    while (cacheLookups_.contains(accountID)) {
        co_await LookupWait{this};
    }
    if (auto found = caches_.find(accountID); found != caches_.end()) {
        co_return std::shared_ptr<MailCache>(found->second);
    }
    // A removed account's key was deleted with it; none is made again.
    if (!isListed(accountID)) {
        co_return std::shared_ptr<MailCache>();
    }
    cacheLookups_.insert(accountID);
    std::shared_ptr<MailCache> made;
    std::optional<KeychainError> keyringFailure;
    try {
        made = co_await buildCache(accountID);
    } catch (const KeychainError& error) {
        keyringFailure = error;
    } catch (...) {
        made = nullptr;
    }
    if (keyringFailure) {
        // The key is out of reach, not gone: the stored mail is kept and the
        // user is told why it isn't shown.
        noteKeyringProblem(accountID, *keyringFailure, KeyringProblem::Secret::cacheKey);
    }
    cacheLookups_.erase(accountID);
    if (made && isListed(accountID)) {
        caches_[accountID] = made;
    } else {
        made = nullptr;
    }
    lookupEnded();
    if (!isListed(accountID) && cacheRoot_) {
        // Removed during the build, whose new key may have landed after the
        // removal deleted the old one: it must not stay behind.
        auto undo = [keys = cacheKeys_, accountID,
                     folder = MailCache::accountDirectory(*cacheRoot_, accountID)] {
            keys->remove(accountID);
            std::error_code ignored;
            std::filesystem::remove_all(folder, ignored);
        };
        auto undoing = onPool(std::move(undo));
        try {
            co_await undoing;
        } catch (...) {
            // The removal reported its own keyring failure.
        }
    }
    co_return made;
}

QCoro::Task<std::shared_ptr<MailCache>> AppModel::buildCache(UUID accountID) {
    if (!cacheRoot_) {
        co_return std::shared_ptr<MailCache>();
    }
    const auto directory = MailCache::accountDirectory(*cacheRoot_, accountID);
    // A keyring that cannot be read throws here: no cache, and the folder and
    // its messages stay for a later try.
    const auto account = std::find_if(accounts_.begin(), accounts_.end(),
                                      [&](const Account& a) { return a.id == accountID; });
    // Copied: the list may change while the key is looked up.
    const std::string address = account != accounts_.end() ? account->email : std::string();
    const std::string label =
        account != accounts_.end() ? KeychainStore::cacheKeyLabel(address) : std::string();
    struct Made {
        std::optional<std::vector<std::uint8_t>> key;
        // Held Sent copies the new key's clearing took.
        int lostCopies = 0;
    };
    auto call = [keys = cacheKeys_, accountID, directory, label] {
        Made made;
        made.key = cacheKey(*keys, accountID, directory, label,
                            [&made](const std::filesystem::path& folder) {
                                made.lostCopies = SentCopies::heldCopyFiles(folder);
                            });
        return made;
    };
    auto pending = onPool(std::move(call));
    const Made made = co_await pending;
    const auto& key = made.key;
    if (made.lostCopies > 0 && isListed(accountID)) {
        // Told beside what the user does: a start must not lose the keys.
        addBackgroundNotice(lostHeldCopiesText(address, made.lostCopies));
    }
    if (!key) {
        co_return std::shared_ptr<MailCache>();
    }
    co_return std::make_shared<MailCache>(directory, std::make_shared<AESGCMCipher>(*key),
                                          storage::kDefaultCacheMaxBytes);
}

} // namespace qp
