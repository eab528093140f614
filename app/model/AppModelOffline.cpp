// An account whose server cannot be reached: its last known counts stand in,
// and once the server answers again what it holds is read afresh.
#include "app/model/AppModel.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/ProviderCalls.hpp"
#include "provider/Reachability.hpp"

#include <QTimer>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace qp {

namespace {

// The pauses between attempts: short at first (a server that was only
// restarting), then no more than one a minute.
constexpr std::chrono::milliseconds firstPause{1000};
constexpr std::chrono::milliseconds longestPause{60000};

constexpr std::string_view countsSnapshot = "counts";

} // namespace

void AppModel::reloadWhenReachable(UUID accountID) {
    // One wait per account: more failures while it waits change nothing.
    if (serverRetries_.contains(accountID)) {
        return;
    }
    serverRetries_[accountID] = firstPause;
    armServerRetry(accountID);
}

void AppModel::armServerRetry(UUID accountID) {
    const auto pause = serverRetries_.find(accountID);
    if (pause == serverRetries_.end()) {
        return;
    }
    // A timer, not a sleeping task: between attempts nothing of the model
    // runs, and the timer goes with the model.
    QTimer::singleShot(pause->second, this, [this, accountID] {
        spawnTask([this, accountID]() -> QCoro::Task<> { co_await tryServerAgain(accountID); },
                  false);
    });
}

QCoro::Task<> AppModel::tryServerAgain(UUID accountID) {
    std::shared_ptr<MailProvider> mailProvider;
    if (isListed(accountID)) {
        mailProvider = co_await provider(accountID);
    }
    if (!mailProvider) {
        // Nothing is asked of its server now (its note tells why).
        serverRetries_.erase(accountID);
        serverAnswered(accountID);
        co_return;
    }
    std::vector<MailLabel> accountLabels;
    if (auto found = labels_.find(accountID); found != labels_.end()) {
        accountLabels = found->second;
    }
    // The counts are wanted anyway: asking for them tells whether the server
    // is back.
    std::optional<Counts> fetched;
    std::exception_ptr failure;
    try {
        auto call = [mailProvider, accountLabels] {
            return mailProvider->sidebarCounts(accountLabels);
        };
        // The user's pages go ahead of it.
        QueuePlace place;
        place.yields = true;
        auto pending = onProviderQueue(*mailProvider, std::move(call), std::move(place));
        fetched = co_await pending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!isListed(accountID)) {
        serverRetries_.erase(accountID);
        co_return;
    }
    const auto tryLater = [this, accountID] {
        auto& pause = serverRetries_[accountID];
        pause = std::min(pause * 2, longestPause);
        armServerRetry(accountID);
    };
    if (failure && serverUnreachable(failure)) {
        // Still away, or still silent: the note says which.
        handleError(failure, accountID, ErrorSource::background);
        tryLater();
        co_return;
    }
    // It answered, if only with a refusal.
    serverAnswered(accountID);
    if (fetched) {
        if (auto stored = counts_.find(accountID);
            stored == counts_.end() || stored->second != *fetched) {
            storeCounts(accountID, std::move(*fetched));
        }
        updateDockBadge();
    }
    if (sidebarSelection_ && sidebarSelection_->accountID == accountID) {
        // The page on screen as the server has it now; its note goes when it
        // loads. Still waited for meanwhile, so a failure of this load does
        // not start the wait over with the shortest pause.
        pageCache_.clear();
        co_await loadPage(pageIndex_, true, ErrorSource::background);
        if (isListed(accountID) &&
            (accountErrors_.contains(accountID) || silentServers_.contains(accountID))) {
            tryLater();
            co_return;
        }
    } else if (!failure) {
        clearAccountError(accountID);
    }
    serverRetries_.erase(accountID);
}

void AppModel::showLastKnownCounts(UUID accountID) {
    // Counts read from the server win; these only stand in until then.
    if (!counts_.contains(accountID)) {
        spawnTask([this, accountID]() -> QCoro::Task<> { co_await recallCounts(accountID); },
                  false);
    }
}

void AppModel::rememberCounts(UUID accountID) {
    const auto counted = counts_.find(accountID);
    const auto mailCache = caches_.find(accountID);
    // Only where the account has its cache already: counts alone never make
    // one (nor a key in the keyring).
    if (counted == counts_.end() || mailCache == caches_.end() || !mailCache->second) {
        return;
    }
    const std::string text = nlohmann::json(counted->second).dump();
    auto call = [target = mailCache->second, text] {
        target->storeSnapshot(
            countsSnapshot,
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    };
    spawnTask(
        [call = std::move(call)]() -> QCoro::Task<> {
            auto pending = onPool(call);
            co_await pending;
        },
        false);
}

QCoro::Task<> AppModel::recallCounts(UUID accountID) {
    auto mailCache = co_await cache(accountID);
    if (!mailCache) {
        co_return;
    }
    auto call = [mailCache] {
        return mailCache->snapshot(countsSnapshot);
    };
    auto pending = onPool(std::move(call));
    const auto data = co_await pending;
    // Counts read from the server meanwhile are newer.
    if (!data || !isListed(accountID) || counts_.contains(accountID)) {
        co_return;
    }
    const auto parsed = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (!parsed.is_object()) {
        co_return;
    }
    Counts recalled;
    for (const auto& [key, value] : parsed.items()) {
        if (value.is_number_integer() && value.get<std::int64_t>() > 0) {
            recalled[key] = value.get<std::int64_t>();
        }
    }
    // Not through storeCounts: these are already what the cache holds.
    counts_[accountID] = std::move(recalled);
    emit countsChanged();
    updateDockBadge();
}

} // namespace qp
