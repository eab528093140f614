#pragma once

// QCoro 0.8's waitFor never returns when the awaited task throws (its inner
// task skips the loop's quit). awaitTask runs the task to its end, turning the
// event loop, and rethrows what it threw.

#include <QCoro/QCoroTask>
#include <exception>
#include <optional>
#include <type_traits>

namespace qp::test {

namespace detail {

template <typename T>
QCoro::Task<> catching(QCoro::Task<T> task, std::optional<T>* value, std::exception_ptr* error) {
    try {
        value->emplace(co_await task);
    } catch (...) {
        *error = std::current_exception();
    }
}

inline QCoro::Task<> catchingVoid(QCoro::Task<> task, std::exception_ptr* error) {
    try {
        co_await task;
    } catch (...) {
        *error = std::current_exception();
    }
}

} // namespace detail

template <typename T> T awaitTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        QCoro::waitFor(detail::catchingVoid(std::move(task), &error));
        if (error) {
            std::rethrow_exception(error);
        }
    } else {
        std::optional<T> value;
        QCoro::waitFor(detail::catching(std::move(task), &value, &error));
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*value);
    }
}

} // namespace qp::test
