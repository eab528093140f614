#include "auth/TokenManager.hpp"

#include "model/MailError.hpp"

namespace qp {

TokenManager::TokenManager(UUID accountID, OAuthClient client, std::shared_ptr<SecretStore> store)
    : accountID_(accountID), client_(std::move(client)), store_(std::move(store)) {}

std::string TokenManager::accessToken(bool forceRefresh) {
    std::unique_lock lock(lock_);
    auto fresh = [](const TokenSet& tokens) {
        return tokens.isValid(Date::now(), Limits::leeway);
    };

    if (!forceRefresh && cached_ && fresh(*cached_)) {
        return cached_->accessToken;
    }
    if (refreshTask_) {
        // Join the refresh in flight, forced or not: one request per manager.
        const auto task = *refreshTask_;
        lock.unlock();
        return task.get().accessToken;
    }
    if (!cached_) {
        if (const auto credential = store_->read(accountID_)) {
            if (const auto* tokens = credential->asOAuth()) {
                cached_ = *tokens;
                if (!forceRefresh && fresh(*cached_)) {
                    return cached_->accessToken;
                }
            }
        }
    }
    if (!cached_ || !cached_->refreshToken) {
        throw MailError::notSignedIn();
    }

    std::promise<TokenSet> promise;
    refreshTask_ = promise.get_future().share();
    const std::string refreshToken = *cached_->refreshToken;
    lock.unlock();

    TokenSet tokens;
    try {
        tokens = client_.refresh(refreshToken);
    } catch (...) {
        lock.lock();
        // The old set stays cached, so the next call tries again.
        refreshTask_.reset();
        promise.set_exception(std::current_exception());
        throw;
    }

    lock.lock();
    cached_ = tokens;
    refreshTask_.reset();
    promise.set_value(tokens);
    // Written while the manager is held, as every other store call; if the
    // write fails the new set is still used from memory.
    store_->write(Credential::oauth(tokens), accountID_);
    return tokens.accessToken;
}

} // namespace qp
