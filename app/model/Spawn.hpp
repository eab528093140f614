#pragma once

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>

namespace qp {

// Starts a coroutine on the next turn of the GUI event loop, so the caller
// returns first. Nobody awaits it: it runs to its end on its own. Whatever it
// throws is caught at its top and handed to onError (dropped without one).
// The body is kept alive until the coroutine ends, so a lambda's captures stay
// valid across its co_awaits.
using TaskBody = std::function<QCoro::Task<>()>;
using TaskErrorHandler = std::function<void(std::exception_ptr)>;
void spawn(TaskBody body, TaskErrorHandler onError = {});

} // namespace qp
