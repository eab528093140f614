/*
 * Holds a Gmail account's message summaries and its history id in memory behind one mutex, and
 * mirrors them to a cache snapshot as JSON. load reads that snapshot once. save writes it back
 * only when the dirty flag is set, which the mutating calls set when they change something (reset
 * always sets it). save copies the state under the state lock but serializes and writes it outside
 * that lock, while a separate save lock keeps writers in order.
 */
#include "gmail/GmailSyncState.hpp"

#include "gmail/GmailMailbox.hpp"
#include "util/Json.hpp"

#include <algorithm>
#include <set>

namespace qp {

GmailSyncState::GmailSyncState(std::shared_ptr<MailCache> cache) : cache_(std::move(cache)) {}

void GmailSyncState::load() {
    std::lock_guard guard(lock_);
    if (loaded_) {
        return;
    }
    loaded_ = true;
    if (!cache_) {
        return;
    }
    const auto bytes = cache_->snapshot(snapshotName);
    if (!bytes) {
        return;
    }
    // The snapshot is parsed into locals first, and the members are replaced only after the whole
    // snapshot has been read, so a failure partway leaves the in-memory state untouched.
    std::optional<std::string> historyId;
    std::unordered_map<std::string, MessageSummary> messages;
    try {
        const Json snapshot = json::parse(
            std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        json::requireObject(snapshot, "snapshot");
        historyId = json::optionalString(snapshot, "historyId");
        for (const Json& element : json::requireArray(snapshot, "messages")) {
            auto summary = MessageSummary::fromJson(element);
            const std::string id = summary.id;
            messages.emplace(id, std::move(summary)); // the first of a repeated id wins
        }
    } catch (const std::exception&) {
        return; // an unreadable snapshot is as good as none
    }
    historyId_ = std::move(historyId);
    messages_ = std::move(messages);
}

void GmailSyncState::save() {
    std::lock_guard saving(saveLock_);
    Json snapshot = Json::object();
    {
        std::lock_guard guard(lock_);
        if (!dirty_ || !cache_) {
            return;
        }
        // Cleared while the state lock is still held, so any change made after this copy sets the
        // flag again and is written by the next save.
        dirty_ = false;
        std::vector<const MessageSummary*> all;
        all.reserve(messages_.size());
        for (const auto& [id, summary] : messages_) {
            all.push_back(&summary);
        }
        // Over the limit, summaries are sorted newest first by date and cut to maxSummaries; for
        // example, 20005 summaries lose the 5 oldest, and among equal dates the cut order is not
        // fixed.
        if (all.size() > Limits::maxSummaries) {
            // The oldest are forgotten in memory too, so the state stays bounded.
            std::sort(all.begin(), all.end(), [](const MessageSummary* a, const MessageSummary* b) {
                return a->date > b->date;
            });
            all.resize(Limits::maxSummaries);
            std::unordered_map<std::string, MessageSummary> kept;
            for (const MessageSummary* summary : all) {
                kept.emplace(summary->id, *summary);
            }
            messages_ = std::move(kept);
            // The pointers in all pointed into the map that was just replaced, so they are rebuilt
            // from the kept map before serializing.
            all.clear();
            for (const auto& [id, summary] : messages_) {
                all.push_back(&summary);
            }
        }
        if (historyId_) {
            snapshot["historyId"] = *historyId_;
        }
        Json elements = Json::array();
        for (const MessageSummary* summary : all) {
            elements.push_back(summary->toJson());
        }
        snapshot["messages"] = std::move(elements);
    }
    std::string text;
    try {
        text = snapshot.dump();
    } catch (const std::exception&) {
        return;
    }
    cache_->storeSnapshot(
        snapshotName, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Returns copies of the known summaries among ids, keyed by id; unknown ids are absent and a
// repeated id yields one entry.
std::map<std::string, MessageSummary>
GmailSyncState::summaries(const std::vector<std::string>& ids) const {
    std::lock_guard guard(lock_);
    std::map<std::string, MessageSummary> found;
    for (const auto& id : ids) {
        if (const auto it = messages_.find(id); it != messages_.end()) {
            found.emplace(id, it->second);
        }
    }
    return found;
}

// A summary whose id is already present replaces the stored one; within one batch, the last
// summary with a given id wins.
void GmailSyncState::store(const std::vector<MessageSummary>& summaries) {
    std::lock_guard guard(lock_);
    for (const auto& summary : summaries) {
        messages_.insert_or_assign(summary.id, summary);
    }
    if (!summaries.empty()) {
        dirty_ = true;
    }
}

void GmailSyncState::apply(const std::vector<std::string>& ids, const std::vector<std::string>& add,
                           const std::vector<std::string>& remove) {
    std::lock_guard guard(lock_);
    for (const auto& id : ids) {
        const auto it = messages_.find(id);
        if (it == messages_.end()) {
            continue;
        }
        MessageSummary& summary = it->second;
        // Labels pass through a std::set, so duplicates collapse and labelIDs comes back sorted.
        // Because removal follows addition, a label in both lists ends up removed.
        std::set<std::string> labels(summary.labelIDs.begin(), summary.labelIDs.end());
        labels.insert(add.begin(), add.end());
        for (const auto& label : remove) {
            labels.erase(label);
        }
        summary.labelIDs.assign(labels.begin(), labels.end());
        summary.isRead = !labels.contains("UNREAD");
        summary.isStarred = labels.contains("STARRED");
        summary.mailbox = gmailmailbox::name(labels);
        // Set for every known id, even when its labels end up unchanged.
        dirty_ = true;
    }
}

void GmailSyncState::setHistoryId(const std::string& id) {
    std::lock_guard guard(lock_);
    if (historyId_ != id) {
        historyId_ = id;
        dirty_ = true;
    }
}

void GmailSyncState::reset(std::optional<std::string> historyId) {
    std::lock_guard guard(lock_);
    messages_.clear();
    historyId_ = std::move(historyId);
    dirty_ = true;
}

void GmailSyncState::remove(const std::string& id) {
    std::lock_guard guard(lock_);
    if (messages_.erase(id) > 0) {
        dirty_ = true;
    }
}

std::optional<std::string> GmailSyncState::historyId() const {
    std::lock_guard guard(lock_);
    return historyId_;
}

std::size_t GmailSyncState::count() const {
    std::lock_guard guard(lock_);
    return messages_.size();
}

bool GmailSyncState::isDirty() const {
    std::lock_guard guard(lock_);
    return dirty_;
}

} // namespace qp
