/*
 * Tests forEachConcurrently, which runs a job on each item with a cap on how many run at once and
 * returns the results in item order. It checks the cap, the start and result order, and empty
 * input or a zero cap. It checks that the first thrown error stops the other jobs through
 * cancellation. It also checks that fan-outs nested inside jobs finish instead of deadlocking.
 */
#include "gmail/ForEachConcurrently.hpp"

#include "gmail/Cancellation.hpp"
#include "model/MailError.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace qp {
namespace {

// Returns 0 through n-1.
std::vector<int> items(int n) {
    std::vector<int> out(static_cast<std::size_t>(n));
    std::iota(out.begin(), out.end(), 0);
    return out;
}

TEST(ForEachConcurrentlyTest, BoundedStartsInOrderResultsInOrder) {
    std::atomic<int> running = 0;
    std::atomic<int> most = 0;
    std::mutex lock;
    std::vector<int> started;
    // The first five meet before any of them finishes, so exactly they are
    // the first to start, all at once.
    std::latch firstFive(5);
    const auto results = forEachConcurrently(items(12), 5, [&](const int& item) {
        {
            std::lock_guard guard(lock);
            started.push_back(item);
        }
        // running counts the jobs inside the call at this moment. The compare-exchange loop raises
        // most to the largest count seen, retrying when another thread changed most in between.
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        if (item < 5) {
            // Items 0 to 4 block here until all five have arrived, which can only happen while
            // five run at once. With a cap below five the test would hang here.
            firstFive.arrive_and_wait();
        }
        // Later items finish first, so the order of results is the function's doing.
        std::this_thread::sleep_for(std::chrono::milliseconds(12 - item));
        --running;
        return item * 10;
    });
    std::vector<int> expected;
    for (int i = 0; i < 12; ++i) {
        expected.push_back(i * 10);
    }
    EXPECT_EQ(results, expected);
    // most equal to 5 shows that the cap was reached and never exceeded.
    EXPECT_EQ(most.load(), 5);
    ASSERT_EQ(started.size(), 12u);
    std::vector<int> firstStarted(started.begin(), started.begin() + 5);
    std::sort(firstStarted.begin(), firstStarted.end());
    EXPECT_EQ(firstStarted, items(5));
}

TEST(ForEachConcurrentlyTest, NothingToDo) {
    auto job = [](const int& item) {
        return item;
    };
    EXPECT_TRUE(forEachConcurrently(std::vector<int>{}, 5, job).empty());
    // A cap of zero runs nothing and returns an empty vector, even with items to do.
    EXPECT_TRUE(forEachConcurrently(items(3), 0, job).empty());
}

// Item 1 throws. The others sit in cancellation::sleep, which throws a cancelled MailError when
// the fan-out stops them. The caller gets the first job's own exception, not the cancellation.
TEST(ForEachConcurrentlyTest, FirstErrorStopsTheRest) {
    std::atomic<int> started = 0;
    std::atomic<bool> sawStop = false;
    try {
        forEachConcurrently(items(20), 4, [&](const int& item) {
            ++started;
            if (item == 1) {
                throw std::runtime_error("job 1 failed");
            }
            // The others wait until the fan-out stops them.
            try {
                cancellation::sleep(std::chrono::seconds(20));
            } catch (const MailError& error) {
                sawStop = error.kind() == MailError::Kind::cancelled;
                throw;
            }
            return item;
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "job 1 failed");
    }
    EXPECT_TRUE(sawStop.load());
    // With a cap of four, no item waiting behind the first four is ever started once item 1 has
    // failed.
    EXPECT_LE(started.load(), 4);
}

TEST(ForEachConcurrentlyTest, NestedFanOutsDoNotStarve) {
    // Every outer job waits for an inner fan-out; a shared pool of five would
    // deadlock here.
    const auto results = forEachConcurrently(items(5), 5, [](const int& outer) {
        const auto inner =
            forEachConcurrently(items(5), 5, [&](const int& i) { return outer + i; });
        return std::accumulate(inner.begin(), inner.end(), 0);
    });
    // Each outer job sums outer+0 through outer+4, which is 5*outer+10, giving 10 to 30.
    EXPECT_EQ(results, (std::vector<int>{10, 15, 20, 25, 30}));
}

} // namespace
} // namespace qp
