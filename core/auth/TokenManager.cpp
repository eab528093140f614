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

    // Everything that can fail is done before the task is published, and the
    // task is cleared on every way out below: a task left behind would hold
    // every later caller on a refresh that has ended.
    const std::string refreshToken = *cached_->refreshToken;
    std::promise<TokenSet> promise;
    refreshTask_ = promise.get_future().share();
    struct ClearTask {
        std::unique_lock<std::mutex>& lock;
        std::optional<std::shared_future<TokenSet>>& task;
        ~ClearTask() {
            if (!lock.owns_lock()) {
                lock.lock();
            }
            task.reset();
        }
    } clearTask{lock, refreshTask_};
    lock.unlock();

    TokenSet tokens;
    try {
        tokens = client_.refresh(refreshToken);
        lock.lock();
        cached_ = tokens;
        promise.set_value(tokens);
    } catch (...) {
        // Every waiter gets the same error; after a failed refresh the old set
        // stays cached, so the next call tries again.
        promise.set_exception(std::current_exception());
        throw;
    }
    // Written while the manager is held, as every other store call; if the
    // write fails the new set is still used from memory.
    if (!closed_) {
        store_->write(Credential::oauth(tokens), accountID_);
    }
    return tokens.accessToken;
}

void TokenManager::close() {
    std::lock_guard lock(lock_);
    closed_ = true;
}

} // namespace qp
