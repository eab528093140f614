// The core pool at exit: nothing queued starts any more, a call still running
// gets the wait, and the answer says whether every call has ended. (Each case
// runs in a process of its own: a shut pool stays shut.)
#include "app/model/CorePool.hpp"

#include <atomic>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace qp {
namespace {

using namespace std::chrono_literals;

detail::QueuedJob job(std::function<void()> run) {
    return {std::move(run), [] {}, {}};
}

TEST(CorePoolShutdown, QueuedCallsNeverStartAndARunningOneGetsTheWait) {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    std::atomic<int> ran{0};
    detail::startInOrder("account", job([&] {
                             started = true;
                             while (!release) {
                                 std::this_thread::sleep_for(1ms);
                             }
                             ++ran;
                         }));
    detail::startInOrder("account", job([&] { ++ran; }));
    while (!started) {
        std::this_thread::yield();
    }

    EXPECT_FALSE(shutDownCorePool(50ms)) << "a call is still running";
    release = true;
    EXPECT_TRUE(shutDownCorePool(10s));
    EXPECT_EQ(ran.load(), 1) << "the queued call never started";

    // Nothing handed over afterwards starts either.
    detail::startInOrder("", job([&] { ++ran; }));
    detail::startInOrder("other", job([&] { ++ran; }));
    EXPECT_TRUE(accountPool().waitForDone(1000));
    EXPECT_EQ(ran.load(), 1);
}

} // namespace
} // namespace qp
