#pragma once

#include "model/MessageSummary.hpp"
#include "storage/MailCache.hpp"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qp {

// Everything a Google account knows about its messages: the summaries it has
// listed and the history id they are current to, kept as the encrypted
// snapshot "snapshot:gmail". Thread-safe; each operation runs alone.
class GmailSyncState {
public:
    struct Limits {
        // Summaries kept (the newest by date) when the state is saved.
        static constexpr std::size_t maxSummaries = 20000;
    };
    static constexpr const char* snapshotName = "gmail";

    // No cache: the state lives in memory only.
    explicit GmailSyncState(std::shared_ptr<MailCache> cache);

    // Reads the snapshot the first time only (also when that read fails).
    void load();
    // Writes the snapshot when something changed since the last save.
    void save();

    std::map<std::string, MessageSummary> summaries(const std::vector<std::string>& ids) const;
    void store(const std::vector<MessageSummary>& summaries);
    // Adds, then removes, labels of the known messages among ids; flags and
    // mailbox follow the new labels.
    void apply(const std::vector<std::string>& ids, const std::vector<std::string>& add,
               const std::vector<std::string>& remove);
    void setHistoryId(const std::string& id);
    // Forgets every summary and takes the given history id (also when absent).
    void reset(std::optional<std::string> historyId);
    void remove(const std::string& id);

    std::optional<std::string> historyId() const;
    std::size_t count() const;
    bool isDirty() const;

private:
    const std::shared_ptr<MailCache> cache_;
    // Held from the copy of the state through the write, so that an older
    // snapshot never lands after a newer one.
    std::mutex saveLock_;
    mutable std::mutex lock_;
    std::optional<std::string> historyId_;
    std::unordered_map<std::string, MessageSummary> messages_;
    bool loaded_ = false;
    bool dirty_ = false;
};

} // namespace qp
