/*
 * Keeps one stop token per thread; Scope swaps a token in and puts the previous one back, while
 * throwIfCancelled and sleep read whichever is installed.
 */
#include "gmail/Cancellation.hpp"

#include "model/MailError.hpp"

#include <condition_variable>
#include <mutex>

namespace qp::cancellation {

namespace {

// Default-constructed, so it reports no stop until a Scope installs a real token.
thread_local std::stop_token installed;

} // namespace

std::stop_token current() {
    return installed;
}

Scope::Scope(std::stop_token token) : previous_(std::move(installed)) {
    installed = std::move(token);
}

Scope::~Scope() {
    installed = std::move(previous_);
}

void throwIfCancelled() {
    if (installed.stop_requested()) {
        throw MailError::cancelled();
    }
}

void sleep(std::chrono::nanoseconds duration) {
    std::mutex lock;
    std::condition_variable_any wake;
    std::unique_lock guard(lock);
    // The predicate never holds, so only the timeout or a stop request ends the wait;
    // throwIfCancelled then tells the two apart.
    wake.wait_for(guard, installed, duration, [] { return false; });
    throwIfCancelled();
}

} // namespace qp::cancellation
