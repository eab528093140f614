#pragma once

#include <chrono>
#include <stop_token>

// Cancellation of the Gmail service's work on this thread. A fan-out job runs
// under the stop token of its fan-out, so that the first failing job stops
// the back-off waits and the not-yet-sent requests of the others.
namespace qp::cancellation {

// The stop token installed on this thread; a token that never stops when none is.
std::stop_token current();

// Installs a token for the lifetime of the object (restoring the previous one).
class Scope {
public:
    explicit Scope(std::stop_token token);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    std::stop_token previous_;
};

// Throws MailError::cancelled when this thread's token has been stopped.
void throwIfCancelled();

// Waits for the duration, or until this thread's token is stopped, which
// throws MailError::cancelled.
void sleep(std::chrono::nanoseconds duration);

} // namespace qp::cancellation
