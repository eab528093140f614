// The message list: selecting a mailbox, fetching pages, paging, labels.
#include "app/model/AppModel.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/Preferences.hpp"
#include "app/model/ProviderCalls.hpp"
#include "util/UnicodeText.hpp"

#include <QLocale>
#include <QTimer>
#include <atomic>
#include <memory>
#include <utility>

namespace qp {

namespace {

std::optional<std::string> queryOf(const std::string& searchText) {
    std::string trimmed = text::trimSpacesAndTabs(searchText);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return trimmed;
}

// A listing's place in its account's queue: the user's goes ahead of folder
// and count reads, and one that a newer fetch has overtaken never runs.
QueuePlace listingPlace(std::shared_ptr<std::atomic<std::int64_t>> live, std::int64_t generation,
                        bool urgent) {
    QueuePlace place;
    place.stillWanted = [live = std::move(live), generation] {
        return live->load() == generation;
    };
    place.urgent = urgent;
    place.yields = true;
    return place;
}

} // namespace

void AppModel::select(std::optional<SidebarItem> item) {
    if (!item || item == sidebarSelection_) {
        return;
    }
    setSidebarSelection(item);
    setPath({});
    setMessages({});
    setSelection({});
    resetPaging();
    const UUID accountID = item->accountID;
    if (!labels_.contains(accountID)) {
        spawnTask(
            [this, accountID]() -> QCoro::Task<> {
                co_await loadLabels(accountID);
                // An account never counted (one just added) gets its counts
                // with its folders, not only at the next check.
                if (!counts_.contains(accountID)) {
                    co_await refreshCounts(accountID);
                }
            },
            false);
    }
    spawnTask([this]() -> QCoro::Task<> { co_await loadPage(0, true); });
}

QCoro::Task<> AppModel::loadLabels(UUID accountID) {
    auto mailProvider = co_await provider(accountID);
    if (!mailProvider) {
        co_return;
    }
    std::vector<MailLabel> fetched;
    try {
        auto call = [mailProvider] {
            return mailProvider->listLabels();
        };
        // A newer read of the folders makes this one pointless.
        QueuePlace place;
        place.kind = "labels";
        place.yields = true;
        auto pending = onProviderQueue(*mailProvider, std::move(call), std::move(place));
        fetched = co_await pending;
    } catch (...) {
        // The account keeps the labels it had.
        co_return;
    }
    // A removed account's answer must not bring it back.
    if (!isListed(accountID)) {
        co_return;
    }
    if (auto stored = labels_.find(accountID);
        stored != labels_.end() && stored->second == fetched) {
        co_return;
    }
    storeLabels(accountID, std::move(fetched));
}

void AppModel::resetPaging() {
    pageCache_.clear();
    setPageIndex(0);
    setHasNextPage(false);
    setTotal(std::nullopt);
    // A fetch still running belongs to the listing that was just left.
    takeGeneration();
    setIsLoading(false);
}

QCoro::Task<> AppModel::loadPage(int index, bool force, ErrorSource source) {
    // Numbered at the start, so loads finish in the order they were asked for
    // even when one of them has to wait for its provider.
    const std::int64_t generation = takeGeneration();
    if (!sidebarSelection_) {
        setIsLoading(false);
        setMessages({});
        co_return;
    }
    const SidebarItem item = *sidebarSelection_;
    auto mailProvider = co_await provider(item.accountID);
    if (generation != loadGeneration_) {
        co_return;
    }
    if (!mailProvider) {
        setIsLoading(false);
        setMessages({});
        co_return;
    }
    if (!force) {
        if (auto cached = pageCache_.find(index); cached != pageCache_.end()) {
            pageUse_.use(index);
            setIsLoading(false);
            applyPage(cached->second, index);
            co_return;
        }
    }
    setIsLoading(true);
    const auto query = queryOf(searchText_);
    listedQuery_ = query;
    const int pageSize = preferences_->listPageSize();
    auto wait = std::make_shared<ServerWait>();
    watchServer(wait, generation, item, mailProvider, query, index, pageSize);
    // However the fetch ends, it no longer waits.
    struct WaitEnds {
        AppModel* model;
        std::shared_ptr<ServerWait> wait;
        UUID accountID;
        ~WaitEnds() { model->endServerWait(*wait, accountID); }
    } waitEnds{this, wait, item.accountID};
    MessagePage page;
    try {
        auto call = [mailProvider, ref = item.ref, query, index, pageSize, force] {
            return mailProvider->listMessages(
                ref, query, static_cast<std::int64_t>(index) * pageSize, pageSize, force);
        };
        auto pending = onProviderQueue(
            *mailProvider, std::move(call),
            listingPlace(liveGeneration_, generation, source != ErrorSource::background));
        page = co_await pending;
    } catch (...) {
        if (generation == loadGeneration_) {
            // A page that waited past the patience had its account's note
            // say so meanwhile: its failure goes to the note as well, not to
            // an alert coming long after it was asked for, into whatever the
            // user types by then.
            handleError(std::current_exception(), item.accountID,
                        wait->counted ? ErrorSource::background : source);
            setIsLoading(false);
        }
        co_return;
    }
    if (generation != loadGeneration_) {
        co_return;
    }
    page.messages = withChangesInFlight(std::move(page.messages));
    // A page answered from what was stored is not kept: the next visit asks
    // the server again.
    if (!page.offlineError) {
        // A total that moved means the mailbox changed since the other pages
        // were fetched: their rows are no longer where they were, and some may
        // be gone. Each page is held to the total it came with, since the
        // total on screen may already be a stored page's newer one.
        if (page.total) {
            std::erase_if(pageCache_, [&](const auto& entry) {
                const auto fetchedWith = entry.second.total ? entry.second.total : total_;
                return fetchedWith && *fetchedWith != *page.total;
            });
        }
        pageCache_[index] = page;
        pageUse_.use(index);
        pageUse_.bound(pageCache_, keptPages);
    }
    if (page.total) {
        setTotal(page.total);
    }
    applyPage(page, index);
    if (page.offlineError) {
        // Shown from what was stored: the failure is reported all the same,
        // to the note alone after a wait the note told of, as a failure is.
        handleError(page.offlineError, item.accountID,
                    wait->counted ? ErrorSource::background : source);
    } else {
        if (needsReauth_.contains(item.accountID)) {
            removeNeedsReauth(item.accountID);
        }
        clearAccountError(item.accountID);
    }
    setIsLoading(false);
}

void AppModel::watchServer(std::shared_ptr<ServerWait> wait, std::int64_t generation,
                           SidebarItem item, std::shared_ptr<MailProvider> provider,
                           std::optional<std::string> query, int index, int pageSize) {
    auto standIn = [this, wait, generation, item, provider, query, index, pageSize] {
        if (wait->answered || generation != loadGeneration_) {
            return;
        }
        wait->counted = true;
        const bool waited = isWaitingForServer(item.accountID);
        ++waitingLoads_[item.accountID];
        // The account waits for its server from now until the server
        // answers, whatever becomes of this fetch.
        markServerSilent(item.accountID);
        if (!waited) {
            emit waitingForServerChanged();
        }
        // Waiting now, no longer loading: the note tells of it, and nothing
        // stays greyed for as long as the server keeps silent.
        setIsLoading(false);
        showLastKnownCounts(item.accountID);
        spawnTask(
            [this, wait, generation, item, provider, query, index, pageSize]() -> QCoro::Task<> {
                co_await showStoredPage(wait, generation, item, provider, query, index, pageSize);
            },
            false);
    };
    // An account already waiting for its server will not answer this one
    // sooner either.
    if (isWaitingForServer(item.accountID)) {
        standIn();
    } else {
        QTimer::singleShot(serverPatience, this, standIn);
    }
}

QCoro::Task<> AppModel::showStoredPage(std::shared_ptr<ServerWait> wait, std::int64_t generation,
                                       SidebarItem item, std::shared_ptr<MailProvider> provider,
                                       std::optional<std::string> query, int index, int pageSize) {
    // From the cache alone, so not in the account's queue behind the call
    // that waits.
    auto call = [provider, ref = item.ref, query, index, pageSize] {
        return provider->cachedPage(ref, query, static_cast<std::int64_t>(index) * pageSize,
                                    pageSize);
    };
    auto pending = onPool(std::move(call));
    const std::optional<MessagePage> stored = co_await pending;
    if (!stored || wait->answered || generation != loadGeneration_) {
        co_return;
    }
    // A page of this listing on screen (a reload's) stays until the server's
    // answer replaces it.
    if (!messages_.empty() && pageIndex_ == index) {
        co_return;
    }
    // Not kept in pageCache: the server's page replaces it.
    if (stored->total) {
        setTotal(stored->total);
    }
    MessagePage shown = *stored;
    shown.messages = withChangesInFlight(std::move(shown.messages));
    applyPage(shown, index);
}

void AppModel::endServerWait(ServerWait& wait, const UUID& accountID) {
    wait.answered = true;
    if (!std::exchange(wait.counted, false)) {
        return;
    }
    if (auto found = waitingLoads_.find(accountID);
        found != waitingLoads_.end() && --found->second <= 0) {
        waitingLoads_.erase(found);
        if (!isWaitingForServer(accountID)) {
            emit waitingForServerChanged();
        }
    }
    // Given up, overtaken or dropped with the server still silent: nobody
    // else may be left to see it answer, so the account asks it (once it
    // answers, what it holds is read and the note goes).
    if (silentServers_.contains(accountID) && !waitingLoads_.contains(accountID)) {
        reloadWhenReachable(accountID);
    }
}

void AppModel::applyPage(const MessagePage& page, int index) {
    setPageIndex(index);
    setMessages(page.messages);
    setHasNextPage(page.hasMore);
    std::set<std::string> kept;
    for (const auto& message : page.messages) {
        if (selection_.contains(message.id)) {
            kept.insert(message.id);
        }
    }
    setSelection(std::move(kept));
}

QCoro::Task<> AppModel::nextPage() {
    if (hasNextPage_ && !isLoading_) {
        co_await loadPage(pageIndex_ + 1, false);
    }
}

QCoro::Task<> AppModel::previousPage() {
    if (pageIndex_ >= 1 && !isLoading_) {
        co_await loadPage(pageIndex_ - 1, false);
    }
}

QCoro::Task<> AppModel::reload() {
    if (!isLoading_) {
        pageCache_.clear();
        co_await loadPage(0, true);
    }
}

QCoro::Task<> AppModel::lastPage() {
    if (!sidebarSelection_) {
        co_return;
    }
    const SidebarItem item = *sidebarSelection_;
    auto mailProvider = co_await provider(item.accountID);
    if (!mailProvider || isLoading_ || sidebarSelection_ != item) {
        co_return;
    }
    const int pageSize = preferences_->listPageSize();
    if (isWaitingForServer(item.accountID) && total_ && *total_ > 0) {
        // The server keeps silent: the last of the pages that were stored,
        // as offline, rather than a question queued behind the silent one.
        co_await loadPage(static_cast<int>((*total_ - 1) / pageSize), false);
        co_return;
    }
    const std::int64_t generation = takeGeneration();
    setIsLoading(true);
    const auto query = queryOf(searchText_);
    std::int64_t offset = 0;
    try {
        auto call = [mailProvider, ref = item.ref, query, pageSize] {
            return mailProvider->lastPageOffset(ref, query, pageSize);
        };
        auto pending = onProviderQueue(*mailProvider, std::move(call),
                                       listingPlace(liveGeneration_, generation, true));
        offset = co_await pending;
    } catch (...) {
        if (generation == loadGeneration_) {
            setIsLoading(false);
            handleError(std::current_exception(), item.accountID);
        }
        co_return;
    }
    if (generation != loadGeneration_) {
        co_return;
    }
    setIsLoading(false);
    const int currentPageSize = preferences_->listPageSize();
    co_await loadPage(static_cast<int>(offset / currentPageSize), false);
}

QString AppModel::pageLabel() const {
    if (messages_.empty()) {
        return {};
    }
    const QLocale locale;
    const std::int64_t start = static_cast<std::int64_t>(pageIndex_) * preferences_->listPageSize();
    const std::int64_t first = start + 1;
    const std::int64_t last = start + static_cast<std::int64_t>(messages_.size());
    QString totalText;
    if (total_) {
        totalText = locale.toString(static_cast<qlonglong>(*total_));
    } else if (hasNextPage_) {
        totalText = QStringLiteral("many");
    } else {
        totalText = locale.toString(static_cast<qlonglong>(last));
    }
    return locale.toString(static_cast<qlonglong>(first)) + QChar(0x2013) +
           locale.toString(static_cast<qlonglong>(last)) + QStringLiteral(" of ") + totalText;
}

} // namespace qp
