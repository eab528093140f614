#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace qp {

// The threads of the blocking calls that belong to no account's server (the
// keyring, cache files, saved files, sign-in), so that the GUI thread never
// waits on I/O. Accounts' server calls never take these threads: however many
// servers hang, local work still runs.
QThreadPool& corePool();

// The threads of the accounts' server calls. An account whose calls go one at
// a time holds at most one of them, and there are enough for every account to
// wait on its server at once.
QThreadPool& accountPool();

// How a call waits in its account's queue.
struct QueuePlace {
    // Asked before the call starts, on any thread (so thread-safe and quick):
    // false drops the call unrun, and its co_await throws MailError::cancelled.
    std::function<bool()> stillWanted;
    // A newer call of the same kind (when not empty) joining the queue drops
    // this one while it waits: its answer would be replaced anyway.
    std::string kind;
    // The user waits for it: it goes ahead of the waiting calls that yield.
    bool urgent = false;
    // A read whose order against other reads does not matter (folders,
    // counts, pages): urgent calls may go ahead of it.
    bool yields = false;
};

// At exit, before anything the calls use is destroyed: no queued call starts
// any more (those waiting are dropped), and the calls running get up to
// `wait` to end. False when some still run; then the process must end
// without running destructors, which would free what those calls use.
bool shutDownCorePool(std::chrono::milliseconds wait);

namespace detail {

// A call waiting for its turn: `run` runs it and resumes its awaiter, `drop`
// resumes the awaiter without running it.
struct QueuedJob {
    std::function<void()> run;
    std::function<void()> drop;
    QueuePlace place;
};

// Starts the job on accountPool() once every job queued before it under the
// same key (and still wanted) has ended: waiting jobs sit in the key's queue,
// not on a pool thread. An empty key starts the job at once.
void startInOrder(const std::string& key, QueuedJob job);

// What the awaiter of a dropped call gets.
std::exception_ptr droppedCall();

template <typename T> struct PoolOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <> struct PoolOutcome<void> { std::exception_ptr error; };

// Runs the call on a pool and resumes the awaiting coroutine on the GUI
// thread (queued on the application object). The outcome is shared with the
// pool job, so it outlives whichever side finishes first.
template <typename T> class PoolAwaiter {
public:
    // No queue: corePool(), at once. A queue (even an empty key): an
    // account's call on accountPool().
    PoolAwaiter(std::function<T()> call, std::optional<std::string> queue, QueuePlace place = {})
        : call_(std::move(call)), queue_(std::move(queue)), place_(std::move(place)),
          outcome_(std::make_shared<PoolOutcome<T>>()) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        auto run = [call = std::move(call_), outcome = outcome_, awaiting]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    call();
                } else {
                    outcome->value.emplace(call());
                }
            } catch (...) {
                outcome->error = std::current_exception();
            }
            // What the call captured (providers, caches) is released here, off
            // the GUI thread.
            call = nullptr;
            resume(awaiting);
        };
        if (!queue_) {
            corePool().start(std::move(run));
            return;
        }
        auto drop = [outcome = outcome_, awaiting] {
            outcome->error = droppedCall();
            resume(awaiting);
        };
        startInOrder(*queue_, QueuedJob{std::move(run), std::move(drop), std::move(place_)});
    }

    T await_resume() {
        if (outcome_->error) {
            std::rethrow_exception(outcome_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*outcome_->value);
        }
    }

private:
    static void resume(std::coroutine_handle<> awaiting) {
        if (auto* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
        }
    }

    std::function<T()> call_;
    std::optional<std::string> queue_;
    QueuePlace place_;
    std::shared_ptr<PoolOutcome<T>> outcome_;
};

} // namespace detail

// co_await onPool([=] { return cache->messageBytes(); }) runs the blocking
// call on corePool() and resumes on the GUI thread with its result; an
// exception thrown by the call is rethrown at the co_await. For work of no
// account's server. Await it only on the GUI thread; the callable must own
// (capture by value) what it uses. g++ 12 may destroy temporaries of a
// co_await operand twice: keep the callable and the awaiter in named
// variables:
//     auto call = [cache] { return cache->messageBytes(); };
//     auto pending = onPool(std::move(call));
//     auto bytes = co_await pending;
template <typename F> auto onPool(F&& call) {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    return detail::PoolAwaiter<T>(std::function<T()>(std::forward<F>(call)), std::nullopt);
}

// As onPool, but for an account's server call, on accountPool(): the call
// runs only after every call queued earlier under `queue` has ended (or was
// dropped, see QueuePlace), and until then it holds no thread: work that must
// go one call at a time (an account's server connection) waits in its own
// queue, so it can never keep other work off the pools. An empty `queue`
// runs the call at once.
template <typename F> auto onPoolInOrder(std::string queue, F&& call, QueuePlace place = {}) {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    return detail::PoolAwaiter<T>(std::function<T()>(std::forward<F>(call)), std::move(queue),
                                  std::move(place));
}

} // namespace qp
