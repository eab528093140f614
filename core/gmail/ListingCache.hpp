#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace qp {

// The items of paged listings as far as they have been fetched, per listing
// key, in memory only. Thread-safe; a fetch runs without holding the lock, and
// its page is appended only when nothing changed the listing meanwhile.
template <typename Item> class ListingCache {
public:
    struct Limits {
        // An entry stops growing at this many items.
        static constexpr std::size_t maxItems = 200000;
    };

    struct Entry {
        std::vector<Item> items;
        std::optional<std::string> continuation; // the last page's next token
        bool exhausted = false;
        std::optional<std::int64_t> estimate;
    };

    struct Page {
        std::vector<Item> items;
        std::optional<std::string> next;
        std::optional<std::int64_t> estimate;
    };

    using Fetch = std::function<Page(const std::optional<std::string>& continuation)>;

    // The key's entry once it holds `wanted` items or is exhausted. Errors of
    // fetch pass through; the entry keeps what it had.
    Entry items(const std::string& key, std::size_t wanted, const Fetch& fetch) {
        for (;;) {
            std::size_t count = 0;
            std::optional<std::string> continuation;
            std::uint64_t resets = 0;
            {
                std::lock_guard guard(lock_);
                const auto it = entries_.find(key);
                const Entry entry = it == entries_.end() ? Entry{} : it->second;
                if (entry.items.size() >= wanted || entry.exhausted) {
                    return entry;
                }
                count = entry.items.size();
                continuation = entry.continuation;
                resets = resets_;
            }
            Page page = fetch(continuation);
            std::lock_guard guard(lock_);
            // A reset meanwhile leaves a missing entry looking the same as
            // before the fetch; the counter tells the two apart.
            if (resets != resets_) {
                continue;
            }
            Entry& entry = entries_[key];
            if (entry.items.size() != count || entry.continuation != continuation) {
                continue; // another call extended the listing meanwhile
            }
            const bool empty = page.items.empty();
            entry.items.insert(entry.items.end(), std::make_move_iterator(page.items.begin()),
                               std::make_move_iterator(page.items.end()));
            if (page.estimate) {
                entry.estimate = page.estimate;
            }
            entry.exhausted = !page.next || empty || page.next == continuation ||
                              entry.items.size() >= Limits::maxItems;
            entry.continuation = std::move(page.next);
        }
    }

    // Forgets every listing; pages in flight are dropped when they arrive.
    void reset() {
        std::lock_guard guard(lock_);
        entries_.clear();
        ++resets_;
    }

private:
    std::mutex lock_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t resets_ = 0;
};

} // namespace qp
