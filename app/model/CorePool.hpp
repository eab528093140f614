#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThreadPool>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qp {

// The threads that run blocking core calls (network, keyring, cache files),
// so that the GUI thread never waits on I/O.
QThreadPool& corePool();

namespace detail {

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
    explicit PoolAwaiter(std::function<T()> call)
        : call_(std::move(call)), outcome_(std::make_shared<PoolOutcome<T>>()) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> awaiting) {
        corePool().start([call = std::move(call_), outcome = outcome_, awaiting]() mutable {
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
    return detail::PoolAwaiter<T>(std::function<T()>(std::forward<F>(call)));
}

} // namespace qp
