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

// The threads that run blocking core calls (network, keyring, cache files),
// so that the GUI thread never waits on I/O.
QThreadPool& corePool();

// At exit, before anything the calls use is destroyed: no queued call starts
// any more (those waiting are dropped), and the calls running get up to
// `wait` to end. False when some still run; then the process must end
// without running destructors, which would free what those calls use.
bool shutDownCorePool(std::chrono::milliseconds wait);

namespace detail {

// Starts `job` on corePool() once every job started before it under the same
// key has ended: waiting jobs sit in the key's queue, not on a pool thread.
// An empty key starts the job at once.
void startInOrder(const std::string& key, std::function<void()> job);

template <typename T> struct PoolOutcome {
    std::optional<T> value;
    std::exception_ptr error;
};
template <> struct PoolOutcome<void> { std::exception_ptr error; };

// Runs the call on the pool and resumes the awaiting coroutine on the GUI
// thread (queued on the application object). The outcome is shared with the
// pool job, so it outlives whichever side finishes first.
template <typename T> class PoolAwaiter {
public:
    PoolAwaiter(std::function<T()> call, std::string queue)
        : call_(std::move(call)), queue_(std::move(queue)),
          outcome_(std::make_shared<PoolOutcome<T>>()) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        startInOrder(queue_, [call = std::move(call_), outcome = outcome_, awaiting]() mutable {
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
            if (auto* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(
                    app, [awaiting] { awaiting.resume(); }, Qt::QueuedConnection);
            }
        });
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
    std::function<T()> call_;
    std::string queue_;
    std::shared_ptr<PoolOutcome<T>> outcome_;
};

} // namespace detail

// co_await onPool([=] { return provider->listLabels(); }) runs the blocking
// call on corePool() and resumes on the GUI thread with its result; an
// exception thrown by the call is rethrown at the co_await. Await it only on
// the GUI thread; the callable must own (capture by value) what it uses.
// g++ 12 may destroy temporaries of a co_await operand twice: keep the
// callable and the awaiter in named variables:
//     auto call = [provider] { return provider->listLabels(); };
//     auto pending = onPool(std::move(call));
//     auto labels = co_await pending;
template <typename F> auto onPool(F&& call) {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    return detail::PoolAwaiter<T>(std::function<T()>(std::forward<F>(call)), std::string());
}

// As onPool, but the call runs only after every call queued earlier under
// `queue` has ended, and until then it holds no pool thread: work that must
// go one call at a time (an account's server connection) waits in its own
// queue, so it can never keep other work off the pool.
template <typename F> auto onPoolInOrder(std::string queue, F&& call) {
    using T = std::invoke_result_t<std::decay_t<F>&>;
    return detail::PoolAwaiter<T>(std::function<T()>(std::forward<F>(call)), std::move(queue));
}

} // namespace qp
