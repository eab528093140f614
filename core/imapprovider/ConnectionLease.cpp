/*
 * acquire takes the next ticket under the mutex and sleeps until serving_ reaches it; release
 * advances serving_ and wakes all waiters, since only the next ticket may proceed.
 */
#include "imapprovider/ConnectionLease.hpp"

namespace qp {

void ConnectionLease::acquire() {
    std::unique_lock hold(lock_);
    const std::uint64_t ticket = nextTicket_++;
    turn_.wait(hold, [&] { return serving_ == ticket; });
}

void ConnectionLease::release() {
    {
        std::lock_guard hold(lock_);
        ++serving_;
    }
    turn_.notify_all();
}

std::uint64_t ConnectionLease::ticketsIssued() {
    std::lock_guard hold(lock_);
    return nextTicket_;
}

} // namespace qp
