#include "app/model/CorePool.hpp"

#include "app/model/Spawn.hpp"
#include "model/MailError.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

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
