#include "app/model/Spawn.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace qp {

namespace {

// Parameters live in the coroutine frame: body and handler stay alive until
// the end.
QCoro::Task<> runDetached(TaskBody body, TaskErrorHandler onError) {
    std::exception_ptr failure;
    try {
        co_await body();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && onError) {
        try {
            onError(failure);
        } catch (...) {
            // A detached task has nobody to report to.
        }
    }
}

} // namespace

void spawn(TaskBody body, TaskErrorHandler onError) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [body = std::move(body), onError = std::move(onError)]() mutable {
            // Dropping the task does not stop the coroutine: it finishes and
            // frees itself.
            auto task = runDetached(std::move(body), std::move(onError));
            (void)task;
        },
        Qt::QueuedConnection);
}

} // namespace qp
