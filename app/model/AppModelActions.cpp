// Message actions: applied to the visible list at once, carried out on the
// server in a task, put back when the server refuses.
#include "app/model/AppModel.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/ProviderCalls.hpp"
#include "provider/Reachability.hpp"
#include "provider/UncertainOutcome.hpp"

#include <QPointer>
#include <algorithm>

namespace qp {

namespace {

std::set<std::string> idSet(const std::vector<MessageSummary>& messages) {
    std::set<std::string> ids;
    for (const auto& message : messages) {
        ids.insert(message.id);
    }
    return ids;
}

bool& field(MessageSummary& message, AppModel::FlagField which) {
    return which == AppModel::FlagField::isRead ? message.isRead : message.isStarred;
}

bool fieldValue(const MessageSummary& message, AppModel::FlagField which) {
    return which == AppModel::FlagField::isRead ? message.isRead : message.isStarred;
}

// Whether the server may have carried out the action after all.
bool uncertain(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const UncertainOutcome&) {
        return true;
    } catch (...) {
        return false;
    }
}

// `rows` with the rows of `before` whose ids are in `ids` put back where they
// were: each after the nearest row that preceded it and is still shown, else
// first. Rows shown already stay as they are.
std::vector<MessageSummary> putBack(std::vector<MessageSummary> rows,
                                    const std::vector<MessageSummary>& before,
                                    const std::set<std::string>& ids) {
    std::set<std::string> shown;
    for (const auto& row : rows) {
        shown.insert(row.id);
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!ids.contains(before[i].id) || shown.contains(before[i].id)) {
            continue;
        }
        auto at = rows.begin();
        for (std::size_t j = i; j-- > 0;) {
            if (!shown.contains(before[j].id)) {
                continue;
            }
            at = std::next(std::find_if(rows.begin(), rows.end(), [&](const MessageSummary& row) {
                return row.id == before[j].id;
            }));
            break;
        }
        rows.insert(at, before[i]);
        shown.insert(before[i].id);
    }
    return rows;
}

} // namespace

// --- Server steps ----------------------------------------------------------------

namespace {

// Runs one provider call with the ids on the pool.
template <typename Call>
QCoro::Task<> runWithIds(std::shared_ptr<MailProvider> provider, std::vector<std::string> ids,
                         Call member) {
    auto call = [provider, ids, member] {
        ((*provider).*member)(ids);
    };
    auto pending = onProviderChange(*provider, std::move(call));
    co_await pending;
}

// What a server step threw, or null. (A task cannot carry an exception_ptr
// as its value: it keeps one of its own beside the value.)
struct StepOutcome {
    std::exception_ptr failure;
};

// Runs a server step to its end.
QCoro::Task<StepOutcome> failureOf(ServerStep step, std::shared_ptr<MailProvider> provider,
                                   std::vector<std::string> ids) {
    StepOutcome outcome;
    try {
        auto running = step(std::move(provider), std::move(ids));
        co_await running;
    } catch (...) {
        outcome.failure = std::current_exception();
    }
    co_return StepOutcome(outcome);
}

} // namespace

QCoro::Task<> AppModel::archive(std::shared_ptr<MailProvider> provider,
                                std::vector<std::string> ids) {
    return runWithIds(std::move(provider), std::move(ids), &MailProvider::archive);
}

QCoro::Task<> AppModel::trash(std::shared_ptr<MailProvider> provider,
                              std::vector<std::string> ids) {
    return runWithIds(std::move(provider), std::move(ids), &MailProvider::trash);
}

QCoro::Task<> AppModel::moveToInbox(std::shared_ptr<MailProvider> provider,
                                    std::vector<std::string> ids) {
    return runWithIds(std::move(provider), std::move(ids), &MailProvider::moveToInbox);
}

QCoro::Task<> AppModel::markSpam(std::shared_ptr<MailProvider> provider,
                                 std::vector<std::string> ids) {
    return runWithIds(std::move(provider), std::move(ids), &MailProvider::markSpam);
}

ServerStep AppModel::move(MailboxRef target) {
    return [target](std::shared_ptr<MailProvider> provider,
                    std::vector<std::string> ids) -> QCoro::Task<> {
        auto call = [provider, ids, target] {
            provider->move(ids, target);
        };
        auto pending = onProviderChange(*provider, std::move(call));
        co_await pending;
    };
}

ServerStep AppModel::readStep(bool read, std::vector<MessageSummary> messages) {
    QPointer<AppModel> weakModel(this);
    return [weakModel, read, messages](std::shared_ptr<MailProvider> provider,
                                       std::vector<std::string> ids) -> QCoro::Task<> {
        auto call = [provider, read, ids] {
            provider->setRead(read, ids);
        };
        auto pending = onProviderChange(*provider, std::move(call));
        co_await pending;
        if (!messages.empty() && weakModel) {
            co_await weakModel->refreshCounts(messages.front().accountID);
        }
    };
}

ServerStep AppModel::starStep(bool starred) {
    return [starred](std::shared_ptr<MailProvider> provider,
                     std::vector<std::string> ids) -> QCoro::Task<> {
        auto call = [provider, starred, ids] {
            provider->setStarred(starred, ids);
        };
        auto pending = onProviderChange(*provider, std::move(call));
        co_await pending;
    };
}

// --- The two shapes ----------------------------------------------------------------

void AppModel::withProvider(UUID accountID,
                            std::function<void(std::shared_ptr<MailProvider>)> then) {
    // Built already: the visible change happens before the caller returns.
    if (auto found = providers_.find(accountID);
        found != providers_.end() && !providerLookups_.contains(accountID)) {
        then(found->second);
        return;
    }
    spawnTask(
        [this, accountID, then = std::move(then)]() -> QCoro::Task<> {
            auto mailProvider = co_await provider(accountID);
            if (mailProvider) {
                then(std::move(mailProvider));
            }
        },
        true, accountID);
}

void AppModel::removeMessages(std::vector<MessageSummary> messages, ServerStep step) {
    if (messages.empty()) {
        return;
    }
    const UUID accountID = messages.front().accountID;
    withProvider(accountID, [this, messages = std::move(messages), step = std::move(step),
                             accountID](std::shared_ptr<MailProvider> mailProvider) {
        const std::set<std::string> ids = idSet(messages);
        const std::vector<MessageSummary> rollback = messages_;
        const Listing listing = currentListing();
        const int index = pageIndex_;

        // The next selection: the first remaining row after the first removed
        // one, else the last remaining row.
        const auto firstRemoved =
            std::find_if(messages_.begin(), messages_.end(),
                         [&](const MessageSummary& m) { return ids.contains(m.id); });
        std::vector<MessageSummary> remaining;
        std::optional<std::string> next;
        for (auto row = messages_.begin(); row != messages_.end(); ++row) {
            if (ids.contains(row->id)) {
                continue;
            }
            remaining.push_back(*row);
            if (!next && firstRemoved != messages_.end() && row > firstRemoved) {
                next = row->id;
            }
        }
        if (firstRemoved != messages_.end()) {
            if (!next && !remaining.empty()) {
                next = remaining.back().id;
            }
            setSelection(next ? std::set<std::string>{*next} : std::set<std::string>{});
        }
        setMessages(std::move(remaining));
        if (const auto shown = openMessage(); shown && ids.contains(shown->id)) {
            setPath({});
        }
        if (total_) {
            setTotal(std::max<std::int64_t>(0, *total_ - static_cast<std::int64_t>(ids.size())));
        }
        // A page read after this one holds its own total.
        const std::int64_t generation = loadGeneration_;
        // Only the page on screen stays cached, shortened; the others shifted.
        std::map<int, MessagePage> kept;
        if (auto cached = pageCache_.find(pageIndex_); cached != pageCache_.end()) {
            kept.emplace(pageIndex_,
                         MessagePage{messages_, cached->second.hasMore, cached->second.total, {}});
        }
        pageCache_ = std::move(kept);

        std::vector<std::string> idList(ids.begin(), ids.end());
        spawnTask(
            [this, mailProvider, idList, ids, step, accountID, rollback, listing, index,
             generation]() -> QCoro::Task<> {
                auto attempt = failureOf(step, mailProvider, idList);
                const StepOutcome outcome = co_await attempt;
                const std::exception_ptr failure = outcome.failure;
                if (!failure) {
                    co_await refreshCounts(accountID);
                    if (pageIndex_ == index) {
                        // Messages of later pages move up.
                        co_await loadPage(index, true);
                        if (messages_.empty() && pageIndex_ >= 1) {
                            co_await loadPage(pageIndex_ - 1, true);
                        }
                    }
                    co_return;
                }
                // Refused, or never sent: exactly the rows it took away come
                // back (another mailbox or page on screen must not get them),
                // and the total counts them again: by how many came back, as
                // other removals may have lowered it meanwhile too. Done in
                // part or perhaps: the list stays as it is until the server
                // tells.
                const bool perhapsDone = uncertain(failure);
                if (!perhapsDone && currentListing() == listing && pageIndex_ == index) {
                    const std::size_t shownBefore = messages_.size();
                    setMessages(putBack(messages_, rollback, ids));
                    if (total_ && loadGeneration_ == generation) {
                        setTotal(*total_ +
                                 static_cast<std::int64_t>(messages_.size() - shownBefore));
                    }
                    if (auto cached = pageCache_.find(pageIndex_); cached != pageCache_.end()) {
                        cached->second.messages = messages_;
                    }
                }
                handleError(failure, accountID);
                // A server that cannot be reached would only answer from what
                // is stored: everything is read again once it answers.
                if (perhapsDone || serverUnreachable(failure)) {
                    reloadWhenReachable(accountID);
                    co_return;
                }
                co_await refreshAll();
            },
            false);
    });
}

void AppModel::changeRows(std::vector<MessageSummary> messages, RowChange change,
                          RowRestore restore, ServerStep step, ErrorSource offline) {
    if (messages.empty()) {
        return;
    }
    const UUID accountID = messages.front().accountID;
    withProvider(accountID, [this, messages = std::move(messages), change = std::move(change),
                             restore = std::move(restore), step = std::move(step), accountID,
                             offline](std::shared_ptr<MailProvider> mailProvider) {
        const std::set<std::string> ids = idSet(messages);
        const Listing listing = currentListing();
        // Each row's old value, so that a failure puts back only what this
        // action changed and leaves other actions' changes alone.
        std::map<std::string, MessageSummary> before;
        for (const auto& row : messages_) {
            if (ids.contains(row.id)) {
                before.emplace(row.id, row);
            }
        }
        for (const auto& given : messages) {
            before.emplace(given.id, given);
        }
        for (std::size_t i = 0; i < messages_.size(); ++i) {
            if (ids.contains(messages_[i].id)) {
                auto rows = messages_;
                change(rows[i]);
                setMessages(std::move(rows));
            }
        }
        bool openedChanged = false;
        auto opened = opened_;
        for (const auto& id : ids) {
            if (auto entry = opened.find(id); entry != opened.end()) {
                change(entry->second);
                openedChanged = true;
            }
        }
        if (openedChanged) {
            setOpened(std::move(opened));
        }
        if (auto cached = pageCache_.find(pageIndex_); cached != pageCache_.end()) {
            cached->second.messages = messages_;
        }

        const std::uint64_t number = ++changeNumber_;
        changesInFlight_.push_back(ChangeInFlight{number, accountID, ids, change});

        std::vector<std::string> idList(ids.begin(), ids.end());
        spawnTask(
            [this, mailProvider, idList, step, accountID, listing, before, restore, offline,
             number]() -> QCoro::Task<> {
                auto attempt = failureOf(step, mailProvider, idList);
                const StepOutcome outcome = co_await attempt;
                std::erase_if(changesInFlight_, [number](const ChangeInFlight& inFlight) {
                    return inFlight.number == number;
                });
                const std::exception_ptr failure = outcome.failure;
                if (!failure) {
                    co_return;
                }
                // Perhaps done: the new values stay until the server tells.
                const bool perhapsDone = uncertain(failure);
                // The reader's entries keep the change.
                if (!perhapsDone && currentListing() == listing) {
                    const auto restored = [&](std::vector<MessageSummary> rows) {
                        for (auto& row : rows) {
                            if (auto old = before.find(row.id); old != before.end()) {
                                restore(row, old->second);
                            }
                        }
                        // A newer change to the same rows, still on its
                        // way, keeps its value.
                        return withChangesInFlight(std::move(rows));
                    };
                    setMessages(restored(messages_));
                    // The user may have paged on: the page the rows are on
                    // is kept for going back.
                    for (auto& [index, cached] : pageCache_) {
                        cached.messages = restored(std::move(cached.messages));
                    }
                }
                handleError(failure, accountID,
                            serverUnreachable(failure) ? offline : ErrorSource::action);
                if (perhapsDone) {
                    reloadWhenReachable(accountID);
                }
            },
            false);
    });
}

std::vector<MessageSummary> AppModel::withChangesInFlight(std::vector<MessageSummary> rows) const {
    for (const ChangeInFlight& inFlight : changesInFlight_) {
        for (MessageSummary& row : rows) {
            if (row.accountID == inFlight.accountID && inFlight.ids.contains(row.id)) {
                inFlight.change(row);
            }
        }
    }
    return rows;
}

void AppModel::updateFlags(std::vector<MessageSummary> messages, FlagField which, bool value,
                           ServerStep step) {
    changeRows(
        std::move(messages), [which, value](MessageSummary& row) { field(row, which) = value; },
        [which](MessageSummary& row, const MessageSummary& old) {
            field(row, which) = fieldValue(old, which);
        },
        std::move(step));
}

void AppModel::toggleRead(std::vector<MessageSummary> messages) {
    const bool allRead =
        std::all_of(messages.begin(), messages.end(), [](const auto& m) { return m.isRead; });
    // An empty list reads as "all read": the value is false and nothing runs.
    const bool value = !allRead;
    auto step = readStep(value, messages);
    updateFlags(std::move(messages), FlagField::isRead, value, std::move(step));
}

void AppModel::toggleStar(std::vector<MessageSummary> messages) {
    const bool allStarred =
        std::all_of(messages.begin(), messages.end(), [](const auto& m) { return m.isStarred; });
    const bool value = !allStarred;
    updateFlags(std::move(messages), FlagField::isStarred, value, starStep(value));
}

// --- Reader and queries ----------------------------------------------------------------

void AppModel::openInReader(const MessageSummary& message) {
    auto opened = opened_;
    opened.insert_or_assign(message.id, message);
    openedUse_.use(message.id);
    openedUse_.bound(opened, keptOpenedMessages);
    setOpened(std::move(opened));
    setPath({message.id});
    setSelection({message.id});
    if (!message.isRead) {
        // Offline, the reader shows what it can (the stored message, or why
        // not): the account's note tells the rest, never an alert.
        changeRows(
            {message}, [](MessageSummary& row) { row.isRead = true; },
            [](MessageSummary& row, const MessageSummary& old) { row.isRead = old.isRead; },
            readStep(true, {message}), ErrorSource::shownInPlace);
    }
}

std::optional<MessageSummary> AppModel::openMessage() const {
    if (path_.empty()) {
        return std::nullopt;
    }
    return message(path_.back());
}

std::optional<MessageSummary> AppModel::message(const std::string& id) const {
    const auto row = std::find_if(messages_.begin(), messages_.end(),
                                  [&](const MessageSummary& m) { return m.id == id; });
    if (row != messages_.end()) {
        return *row;
    }
    if (auto entry = opened_.find(id); entry != opened_.end()) {
        return entry->second;
    }
    return std::nullopt;
}

std::vector<MessageSummary> AppModel::selectedMessages() const {
    if (auto shown = openMessage()) {
        return {*shown};
    }
    std::vector<MessageSummary> chosen;
    for (const auto& row : messages_) {
        if (selection_.contains(row.id)) {
            chosen.push_back(row);
        }
    }
    return chosen;
}

} // namespace qp
