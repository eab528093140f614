#include "app/model/CorePool.hpp"

#include "app/model/Spawn.hpp"
#include "model/MailError.hpp"
#include "support/EventLoopWait.hpp"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <string>
#include <vector>

namespace qp {
namespace {

using test::waitUntil;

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
    ASSERT_TRUE(test::waitUntil([&] { return running->load() == 1; }, 5000));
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
    ASSERT_TRUE(test::waitUntil([&] { return *otherThreads >= 0; }, 5000));
    EXPECT_EQ(*otherThreads, 2) << "the held call and this one";
    EXPECT_EQ(done->load(), 0);
    held->set_value();
    ASSERT_TRUE(test::waitUntil([&] { return done->load() == kQueued; }, 5000));
    std::vector<int> expected(kQueued);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(*order, expected);
    EXPECT_EQ(mostAtOnce->load(), 1);
}

// One call of a queue's script: what it is, and how it waits.
struct Queued {
    std::string name;
    std::string kind;
    bool urgent = false;
    bool yields = false;
    // Its fetch is overtaken (stillWanted turns false) once all are queued.
    bool overtaken = false;
};

// A call that changes the server: it keeps its place.
Queued change(std::string name) {
    Queued queued;
    queued.name = std::move(name);
    return queued;
}

// A read that a newer one of its kind replaces and the user's calls overtake.
Queued read(std::string name, std::string kind) {
    Queued queued = change(std::move(name));
    queued.kind = std::move(kind);
    queued.yields = true;
    return queued;
}

// A page the user asked for.
Queued userPage(std::string name, bool overtaken = false) {
    Queued queued = change(std::move(name));
    queued.urgent = true;
    queued.yields = true;
    queued.overtaken = overtaken;
    return queued;
}

struct QueueCase {
    const char* what;
    std::vector<Queued> queued;
    // Run after the held call ends, in this order.
    std::vector<std::string> ran;
    // Never run: their awaits threw "Cancelled.".
    std::vector<std::string> dropped;
    // Of those, the ones dropped while the first call was still held.
    std::vector<std::string> droppedAtOnce;
};

// What the queue did with the calls of one case.
struct QueueLog {
    std::mutex lock;
    std::vector<std::string> ran;
    std::vector<std::string> dropped;
    int waiting = 0;
};

// While one call of an account holds its connection, the calls queued behind
// it wait their turn: overtaken ones and ones a newer call of their kind
// replaces leave the queue unrun, and the user's call goes ahead of reads
// that yield but never ahead of a change or of an earlier call of the user.
TEST(CorePool, AQueueDropsPointlessCallsAndLetsTheUserGoFirst) {
    const std::vector<QueueCase> cases = {
        {"calls without a place keep their order",
         {change("a"), change("b"), change("c")},
         {"a", "b", "c"},
         {},
         {}},
        {"a listing a newer fetch has overtaken never runs",
         {userPage("page 1", true), read("counts", "counts")},
         {"counts"},
         {"page 1"},
         {}},
        {"a newer call of the same kind drops the one waiting",
         {read("counts 1", "counts"), change("star"), read("counts 2", "counts")},
         {"star", "counts 2"},
         {"counts 1"},
         {"counts 1"}},
        {"the user's pages go ahead of reads that yield, not of a change",
         {read("folders", "labels"), change("star"), read("counts", "counts"), userPage("page"),
          userPage("next page")},
         {"folders", "star", "page", "next page", "counts"},
         {},
         {}},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto log = std::make_shared<QueueLog>();
        auto held = std::make_shared<std::promise<void>>();
        auto release = held->get_future().share();
        auto holding = std::make_shared<std::atomic<bool>>(false);
        auto overtaken = std::make_shared<std::atomic<bool>>(false);
        auto ended = std::make_shared<std::atomic<int>>(0);
        const std::string key = std::string("account ") + c.what;
        spawn([=]() -> QCoro::Task<> {
            auto call = [=] {
                *holding = true;
                release.wait();
            };
            auto pending = onPoolInOrder(key, std::move(call));
            co_await pending;
            ++*ended;
        });
        ASSERT_TRUE(waitUntil([&] { return holding->load(); }, std::chrono::seconds(5)));
        for (const Queued& queued : c.queued) {
            spawn([=]() -> QCoro::Task<> {
                QueuePlace place;
                place.kind = queued.kind;
                place.urgent = queued.urgent;
                place.yields = queued.yields;
                if (queued.overtaken) {
                    place.stillWanted = [overtaken] {
                        return !overtaken->load();
                    };
                }
                auto call = [log, name = queued.name] {
                    const std::lock_guard hold(log->lock);
                    log->ran.push_back(name);
                };
                auto pending = onPoolInOrder(key, std::move(call), std::move(place));
                {
                    const std::lock_guard hold(log->lock);
                    ++log->waiting;
                }
                try {
                    co_await pending;
                } catch (const MailError& error) {
                    EXPECT_EQ(error.kind(), MailError::Kind::cancelled);
                    const std::lock_guard hold(log->lock);
                    log->dropped.push_back(queued.name);
                }
                ++*ended;
            });
        }
        const int all = static_cast<int>(c.queued.size());
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::lock_guard hold(log->lock);
                return log->waiting == all && log->dropped.size() == c.droppedAtOnce.size();
            },
            std::chrono::seconds(5)));
        {
            const std::lock_guard hold(log->lock);
            EXPECT_EQ(log->dropped, c.droppedAtOnce);
            EXPECT_TRUE(log->ran.empty()) << "all wait behind the held call";
        }
        *overtaken = true;
        held->set_value();
        ASSERT_TRUE(waitUntil([&] { return ended->load() == all + 1; }, std::chrono::seconds(5)));
        const std::lock_guard hold(log->lock);
        EXPECT_EQ(log->ran, c.ran);
        auto dropped = log->dropped;
        std::sort(dropped.begin(), dropped.end());
        auto expected = c.dropped;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dropped, expected);
    }
}

// Accounts whose servers hang hold their threads, however many there are; a
// further account's call and the calls of no account (keyring, cache files,
// saving a file) still run at once.
TEST(CorePool, CallsOfNoAccountNeverWaitBehindAccountsServerCalls) {
    // More than the eight threads that every call once shared.
    constexpr int kHungAccounts = 12;
    // Calls of a service that runs several side by side (no queue).
    constexpr int kHungUnqueued = 4;
    auto held = std::make_shared<std::promise<void>>();
    auto release = held->get_future().share();
    auto hanging = std::make_shared<std::atomic<int>>(0);
    auto ended = std::make_shared<std::atomic<int>>(0);
    auto hang = [=](std::string queue) {
        spawn([=]() -> QCoro::Task<> {
            auto call = [=] {
                ++*hanging;
                release.wait();
            };
            auto pending = onPoolInOrder(queue, std::move(call));
            co_await pending;
            ++*ended;
        });
    };
    for (int i = 0; i < kHungAccounts; ++i) {
        hang("hung account " + std::to_string(i));
    }
    for (int i = 0; i < kHungUnqueued; ++i) {
        hang("");
    }
    ASSERT_TRUE(waitUntil([&] { return hanging->load() == kHungAccounts + kHungUnqueued; },
                          std::chrono::seconds(10)))
        << hanging->load() << " calls reached their server";

    auto localDone = std::make_shared<bool>(false);
    spawn([=]() -> QCoro::Task<> {
        auto call = [] {
            return 7;
        };
        auto pending = onPool(std::move(call));
        *localDone = co_await pending == 7;
    });
    auto otherDone = std::make_shared<bool>(false);
    spawn([=]() -> QCoro::Task<> {
        auto call = [] {
            return 8;
        };
        auto pending = onPoolInOrder("another account", std::move(call));
        *otherDone = co_await pending == 8;
    });
    EXPECT_TRUE(waitUntil([&] { return *localDone; }, std::chrono::seconds(5)))
        << "a call of no account waited for the hung servers";
    EXPECT_TRUE(waitUntil([&] { return *otherDone; }, std::chrono::seconds(5)))
        << "another account's call waited for the hung servers";
    EXPECT_EQ(hanging->load(), kHungAccounts + kHungUnqueued) << "all still hang";
    EXPECT_EQ(ended->load(), 0);

    held->set_value();
    ASSERT_TRUE(waitUntil([&] { return ended->load() == kHungAccounts + kHungUnqueued; },
                          std::chrono::seconds(10)));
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
    ASSERT_TRUE(test::waitUntil([&] { return !steps->empty(); }, 5000));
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
    ASSERT_TRUE(test::waitUntil([&] { return handled && *ended; }, 5000));
    try {
        std::rethrow_exception(caught);
    } catch (const MailError& error) {
        EXPECT_EQ(error.kind(), MailError::Kind::notSignedIn);
    }
}

} // namespace
} // namespace qp
