/*
 * Drives ListingCache<int>, which keeps a list of items for each key, gathered through paged
 * fetches, with scripted fetch callbacks. A call to items asks for at least a wanted count. The
 * cache passes the last continuation token to the fetch function, starting with none, and appends
 * each page until enough items are held or the listing ends. The tests check the stopping rules,
 * reuse of fetched items, and that a failed fetch changes nothing. With two threads they also
 * check that a second call can finish while a first is inside its fetch, that a page lands only
 * once, and that a reset discards a stale page.
 */
#include "gmail/ListingCache.hpp"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

namespace qp {
namespace {

using Cache = ListingCache<int>;

// Consecutive integers starting at from, count of them, so pages can be told apart by their
// content.
std::vector<int> range(int from, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(from + i);
    }
    return out;
}

TEST(ListingCacheTest, EndsOnNoTokenEmptyPageRepeatedTokenOrLimit) {
    // Each case scripts its pages in order as items, next token and estimate, then gives the
    // expected counts of fetches and items and the expected exhausted flag.
    struct Case {
        const char* name;
        std::vector<Cache::Page> pages;
        std::size_t wanted;
        std::size_t fetches;
        std::size_t items;
        bool exhausted;
    };
    // No token ends the listing. Five items satisfy four wanted after one fetch, without marking
    // the listing exhausted. An empty page ends it even when a token comes with it, and a token
    // seen before ends it once that page is kept. Pages of 150000 and 60000 stop at 210000 even
    // though SIZE_MAX were wanted, and the second page is kept whole.
    const std::vector<Case> cases = {
        {"no token", {{range(0, 3), std::nullopt, 3}}, 10, 1, 3, true},
        {"enough items",
         {{range(0, 5), "p2", 40}, {range(5, 5), std::nullopt, 40}},
         4,
         1,
         5,
         false},
        {"empty page with a token", {{range(0, 2), "p2", {}}, {{}, "p3", {}}}, 10, 2, 2, true},
        {"repeated token", {{range(0, 2), "p2", {}}, {range(2, 2), "p2", {}}}, 10, 2, 4, true},
        {"limit",
         {{range(0, 150000), "p2", {}}, {range(150000, 60000), "p3", {}}},
         SIZE_MAX,
         2,
         210000,
         true},
    };
    for (const auto& c : cases) {
        Cache cache;
        std::size_t fetches = 0;
        std::vector<std::optional<std::string>> continuations;
        const auto entry = cache.items("k", c.wanted, [&](const std::optional<std::string>& next) {
            continuations.push_back(next);
            // at() throws if the cache fetches more pages than the case scripts.
            return c.pages.at(fetches++);
        });
        EXPECT_EQ(fetches, c.fetches) << c.name;
        EXPECT_EQ(entry.items.size(), c.items) << c.name;
        EXPECT_EQ(entry.exhausted, c.exhausted) << c.name;
        // Every case's first fetch passes no token.
        EXPECT_FALSE(continuations.front().has_value()) << c.name;
    }
}

TEST(ListingCacheTest, KeepsTheLastEstimateAndServesKnownItemsWithoutFetching) {
    Cache cache;
    std::vector<Cache::Page> pages = {{range(0, 2), "a", 99}, {range(2, 2), "b", std::nullopt}};
    std::size_t fetches = 0;
    auto fetch = [&](const std::optional<std::string>&) {
        return pages.at(fetches++);
    };
    // Wanting 3 takes both pages (2 items, then 4). The second page's missing estimate leaves 99
    // in place, and its token b becomes the continuation.
    auto entry = cache.items("k", 3, fetch);
    EXPECT_EQ(entry.estimate, 99);
    EXPECT_EQ(entry.continuation, "b");
    // Four items are already held, so this call fetches nothing.
    entry = cache.items("k", 4, fetch);
    EXPECT_EQ(fetches, 2u);
    EXPECT_EQ(entry.items, range(0, 4));
}

TEST(ListingCacheTest, FetchErrorsLeaveTheEntryAsItWas) {
    Cache cache;
    // Seeds the key with one item and token a.
    cache.items("k", 1, [](const std::optional<std::string>&) {
        return Cache::Page{{1}, "a", {}};
    });
    // The exception reaches the caller.
    EXPECT_THROW(cache.items("k", 5,
                             [](const std::optional<std::string>&) -> Cache::Page {
                                 throw std::runtime_error("down");
                             }),
                 std::runtime_error);
    // One item is still held, so no fetch runs, and the failed call left nothing partial behind.
    const auto entry = cache.items("k", 1, [](const std::optional<std::string>&) {
        ADD_FAILURE() << "no fetch expected";
        return Cache::Page{};
    });
    EXPECT_EQ(entry.items, std::vector<int>{1});
}

// Runs `first` until it is inside its fetch, then runs `meanwhile`, then lets
// the first fetch return its page.
struct Interleaving {
    std::mutex lock;
    std::condition_variable changed;
    bool inside = false;
    bool release = false;

    void waitInside() {
        std::unique_lock guard(lock);
        // Fails the test instead of hanging if the fetch has not started within 10 seconds.
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return inside; }));
    }
    void enterAndWait() {
        std::unique_lock guard(lock);
        inside = true;
        changed.notify_all();
        // The wait is bounded too, so a missing letGo cannot block the fetching thread forever.
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return release; });
    }
    void letGo() {
        std::lock_guard guard(lock);
        release = true;
        changed.notify_all();
    }
};

TEST(ListingCacheTest, ConcurrentCallsAppendTheSamePageOnce) {
    Cache cache;
    Interleaving order;
    std::atomic<int> fetches = 0;
    // Wants 3. Its first fetch, without a token, stays parked until letGo; the second fetch
    // returns items 2 and 3 with no token.
    std::thread slow([&] {
        cache.items("k", 3, [&](const std::optional<std::string>& next) {
            ++fetches;
            if (!next) {
                order.enterAndWait();
                return Cache::Page{range(0, 2), "b", {}};
            }
            return Cache::Page{range(2, 2), std::nullopt, {}};
        });
    });
    order.waitInside();
    // Runs while slow is parked and appends the same first page itself.
    cache.items("k", 1, [&](const std::optional<std::string>&) {
        ++fetches;
        return Cache::Page{range(0, 2), "b", {}};
    });
    // The parked fetch now returns a page the cache already holds. It is not appended again, and
    // slow goes on from token b.
    order.letGo();
    slow.join();
    const auto entry =
        cache.items("k", 0, [](const std::optional<std::string>&) { return Cache::Page{}; });
    EXPECT_EQ(entry.items, range(0, 4));
    // Two fetches of the first page and one for token b make 3 in all, and items 0 to 3 appear
    // once each.
    EXPECT_EQ(fetches.load(), 3);
}

TEST(ListingCacheTest, ResetDuringTheFirstFetchDropsThatPage) {
    Cache cache;
    Interleaving order;
    // The first page is stale; the second is what a fetch after the reset serves.
    std::vector<std::vector<int>> served = {{1, 2, 3}, {7, 8}};
    std::atomic<int> fetches = 0;
    Cache::Entry entry;
    std::thread loader([&] {
        entry = cache.items("k", 2, [&](const std::optional<std::string>&) {
            const int n = fetches++;
            if (n == 0) {
                order.enterAndWait(); // the stale listing, fetched before the reset
            }
            return Cache::Page{served.at(n), std::nullopt, {}};
        });
    });
    order.waitInside();
    // Reset while the first fetch is parked.
    cache.reset();
    order.letGo();
    loader.join();
    EXPECT_EQ(fetches.load(), 2);
    // The page fetched before the reset was dropped, and the loader fetched again.
    EXPECT_EQ(entry.items, (std::vector<int>{7, 8}));
}

} // namespace
} // namespace qp
