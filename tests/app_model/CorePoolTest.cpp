#include "app/model/CorePool.hpp"

#include "app/model/Spawn.hpp"
#include "model/MailError.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <vector>

namespace qp {
namespace {

QCoro::Task<std::pair<QThread*, QThread*>> threadsOfACall() {
    auto call = [] {
        return QThread::currentThread();
    };
    auto pending = onPool(std::move(call));
    QThread* worker = co_await pending;
    co_return std::make_pair(worker, QThread::currentThread());
}

TEST(CorePool, RunsTheCallOffTheGuiThreadAndResumesOnIt) {
    const auto [worker, resumed] = QCoro::waitFor(threadsOfACall());
    EXPECT_NE(worker, QCoreApplication::instance()->thread());
    EXPECT_EQ(resumed, QCoreApplication::instance()->thread());
}

QCoro::Task<std::string> failingCall() {
    auto call = []() -> int {
        throw MailError::rateLimited();
    };
    auto pending = onPool(std::move(call));
    try {
        co_await pending;
    } catch (const MailError& error) {
        co_return error.errorDescription();
    }
    co_return std::string("no error");
}

TEST(CorePool, AnExceptionIsRethrownAtTheAwait) {
    EXPECT_EQ(QCoro::waitFor(failingCall()), MailError::rateLimited().errorDescription());
}

// Calls queued under one key run one at a time in the order they were made;
// those still waiting hold no pool thread, so a call under another key runs
// while the first is held.
TEST(CorePool, CallsOfOneQueueRunInOrderAndWaitOffThePool) {
    constexpr int kQueued = 12;
    auto order = std::make_shared<std::vector<int>>();
    auto running = std::make_shared<std::atomic<int>>(0);
    auto mostAtOnce = std::make_shared<std::atomic<int>>(0);
    auto held = std::make_shared<std::promise<void>>();
    auto release = held->get_future().share();
    auto done = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kQueued; ++i) {
        spawn([=]() -> QCoro::Task<> {
            auto call = [=] {
                const int now = ++*running;
                int seen = mostAtOnce->load();
                while (now > seen && !mostAtOnce->compare_exchange_weak(seen, now)) {
                }
                if (i == 0) {
                    release.wait();
                }
                order->push_back(i);
                --*running;
            };
            auto pending = onPoolInOrder("account-a", std::move(call));
            co_await pending;
            ++*done;
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return running->load() == 1; }, 5000));
    // More calls than the pool has threads wait behind the held one, and
    // still the pool serves other work.
    auto otherThreads = std::make_shared<int>(-1);
    spawn([=]() -> QCoro::Task<> {
        auto call = [] {
            return accountPool().activeThreadCount();
        };
        auto pending = onPoolInOrder("account-b", std::move(call));
        *otherThreads = co_await pending;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return *otherThreads >= 0; }, 5000));
    EXPECT_EQ(*otherThreads, 2) << "the held call and this one";
    EXPECT_EQ(done->load(), 0);
    held->set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done->load() == kQueued; }, 5000));
    std::vector<int> expected(kQueued);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(*order, expected);
    EXPECT_EQ(mostAtOnce->load(), 1);
}

// A spawned task that nobody awaits runs to its end (ASan watches its frame
// and its lambda's captures across the awaits).
TEST(Spawn, TheCallerReturnsFirstAndTheTaskRunsToItsEnd) {
    auto steps = std::make_shared<std::vector<std::string>>();
    const std::string owned = "captured text that outlives the caller";
    spawn([steps, owned]() -> QCoro::Task<> {
        auto first = [] {
            return 1;
        };
        auto pendingFirst = onPool(std::move(first));
        const int one = co_await pendingFirst;
        auto second = [one] {
            return one + 1;
        };
        auto pendingSecond = onPool(std::move(second));
        const int two = co_await pendingSecond;
        steps->push_back(owned + " " + std::to_string(two));
    });
    EXPECT_TRUE(steps->empty()) << "the body waits for the next event-loop turn";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !steps->empty(); }, 5000));
    EXPECT_EQ(steps->front(), owned + " 2");
}

TEST(Spawn, WhatTheTaskThrowsGoesToTheHandlerOrIsDropped) {
    std::exception_ptr caught;
    bool handled = false;
    spawn(
        []() -> QCoro::Task<> {
            auto call = [] {
                throw MailError::notSignedIn();
            };
            auto pending = onPool(std::move(call));
            co_await pending;
        },
        [&](std::exception_ptr error) {
            caught = error;
            handled = true;
        });
    auto ended = std::make_shared<bool>(false);
    spawn([ended]() -> QCoro::Task<> {
        *ended = true;
        throw std::runtime_error("nobody listens");
        co_return;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handled && *ended; }, 5000));
    try {
        std::rethrow_exception(caught);
    } catch (const MailError& error) {
        EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
    }
}

} // namespace
} // namespace qp
