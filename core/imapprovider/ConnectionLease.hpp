#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qp {

// Lends one resource to one holder at a time, in the order the holders asked
// for it (a ticket lock): a caller that arrives later never overtakes one that
// is already waiting. Waiting callers sleep on a condition variable.
class ConnectionLease {
public:
    // Blocks until every earlier ticket has been returned.
    void acquire();
    void release();

    // Holds the lease for its lifetime, so every way out returns it.
    class Hold {
    public:
        explicit Hold(ConnectionLease& lease) : lease_(lease) { lease_.acquire(); }
        ~Hold() { lease_.release(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ConnectionLease& lease_;
    };

    // Tickets handed out so far, including the holder's (for tests that wait
    // until a caller is queued).
    std::uint64_t ticketsIssued();

private:
    std::mutex lock_;
    std::condition_variable turn_;
    std::uint64_t nextTicket_ = 0;
    std::uint64_t serving_ = 0;
};

} // namespace qp
