// Keeping accounts up to date: the periodic check, waking, the full refresh,
// unread counts, the launcher badge and the caches.
#include "app/model/AppModel.hpp"
#include "app/model/BadgeSink.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/ProviderCalls.hpp"

#include <QTimer>
#include <utility>

namespace qp {

namespace {

const QString kRefreshMinutes = QStringLiteral("refreshMinutes");
const QString kShowDockBadge = QStringLiteral("showDockBadge");

} // namespace

void AppModel::startRefreshLoop() {
    ++loopEpoch_;
    refreshTimer_.stop();
    armRefreshTimer();
}

void AppModel::armRefreshTimer() {
    // Read anew before every wait; below 1 the periodic check stops until
    // startRefreshLoop runs again.
    const int minutes = preferences_->integer(kRefreshMinutes);
    if (minutes < 1) {
        return;
    }
    refreshTimer_.start(minute_ * minutes);
}

void AppModel::runPeriodicCheck() {
    const std::uint64_t epoch = loopEpoch_;
    spawnTask(
        [this, epoch]() -> QCoro::Task<> {
            co_await refreshAll(ErrorSource::background);
            // The next wait starts when this check has ended, unless the loop
            // was restarted meanwhile.
            if (epoch == loopEpoch_ && !refreshTimer_.isActive()) {
                armRefreshTimer();
            }
        },
        false);
}

void AppModel::handleWake() {
    spawnTask([this]() -> QCoro::Task<> { co_await refreshAll(ErrorSource::background); }, false);
}

QCoro::Task<> AppModel::refreshAll(ErrorSource source) {
    pageCache_.clear();
    for (const auto& account : accounts_) {
        const UUID id = account.id;
        if (!counts_.contains(id)) {
            // A server that keeps silent at the start holds the counts up
            // behind its folders: the badges show what was last known
            // meanwhile. Only where the account has its cache already.
            QTimer::singleShot(serverPatience, this, [this, id] {
                if (isListed(id) && caches_.contains(id)) {
                    showLastKnownCounts(id);
                }
            });
        }
        spawnTask(
            [this, id]() -> QCoro::Task<> {
                co_await loadLabels(id);
                co_await refreshCounts(id);
                // Its held Sent copies had their turn with these calls; an
                // account not on screen loads no page that would tell of them.
                reportNotices(id, ErrorSource::background);
            },
            false);
    }
    co_await loadPage(pageIndex_, true, source);
}

QCoro::Task<> AppModel::getNewMail() {
    // Only the user's asking signs in again after a refusal: the periodic
    // check and the pages the app loads by itself never do, so a changed
    // password is not tried until the server locks the account.
    for (const auto& [id, mailProvider] : providers_) {
        if (mailProvider) {
            mailProvider->allowSignInAgain();
        }
    }
    co_await refreshAll();
}

QCoro::Task<> AppModel::refreshCounts(UUID accountID) {
    auto mailProvider = co_await provider(accountID);
    if (!mailProvider) {
        co_return;
    }
    std::vector<MailLabel> accountLabels;
    if (auto found = labels_.find(accountID); found != labels_.end()) {
        accountLabels = found->second;
    }
    Counts fetched;
    try {
        auto call = [mailProvider, accountLabels] {
            return mailProvider->sidebarCounts(accountLabels);
        };
        // A newer count makes this one pointless.
        QueuePlace place;
        place.kind = "counts";
        place.yields = true;
        auto pending = onProviderQueue(*mailProvider, std::move(call), std::move(place));
        fetched = co_await pending;
    } catch (...) {
        // Counts and badge stay as they were.
        co_return;
    }
    // A removed account's answer must not bring it back.
    if (!isListed(accountID)) {
        co_return;
    }
    serverAnswered(accountID);
    if (auto stored = counts_.find(accountID);
        stored == counts_.end() || stored->second != fetched) {
        storeCounts(accountID, std::move(fetched));
    }
    updateDockBadge();
}

void AppModel::updateDockBadge() {
    if (!badge_) {
        return;
    }
    if (!preferences_->boolean(kShowDockBadge)) {
        badge_->setBadge(std::nullopt);
        return;
    }
    std::int64_t total = 0;
    for (const auto& account : accounts_) {
        total += unreadCount(account.id, MailboxRef::system(Mailbox::inbox));
    }
    badge_->setBadge(badgeText(total));
}

std::int64_t AppModel::unreadCount(const UUID& accountID, const MailboxRef& ref) const {
    const auto account = counts_.find(accountID);
    if (account == counts_.end()) {
        return 0;
    }
    const auto value = account->second.find(ref.key());
    return value == account->second.end() ? 0 : value->second;
}

QCoro::Task<std::int64_t> AppModel::cacheSize() {
    std::int64_t bytes = 0;
    const auto listed = accounts_;
    for (const auto& account : listed) {
        if (auto mailCache = co_await cache(account.id)) {
            auto call = [mailCache] {
                return mailCache->messageBytes();
            };
            auto pending = onPool(std::move(call));
            const std::uint64_t cached = co_await pending;
            bytes += static_cast<std::int64_t>(cached);
        }
    }
    co_return bytes;
}

QCoro::Task<> AppModel::clearCaches() {
    const auto listed = accounts_;
    for (const auto& account : listed) {
        if (auto mailCache = co_await cache(account.id)) {
            auto call = [mailCache] {
                mailCache->removeAll();
            };
            auto pending = onPool(std::move(call));
            co_await pending;
        }
    }
    // Rebuilt on next use, with empty in-memory state. Their token managers
    // are closed with them: a call still running on an old provider must not
    // write tokens after the credential is later replaced or deleted.
    providers_.clear();
    if (auto retired = std::exchange(tokenManagers_, {}); !retired.empty()) {
        auto close = [retired] {
            for (const auto& [id, tokens] : retired) {
                tokens->close();
            }
        };
        auto closing = onPool(std::move(close));
        co_await closing;
    }
    co_await refreshAll();
}

} // namespace qp
