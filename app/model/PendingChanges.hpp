#pragma once

#include "util/UUID.hpp"

#include <map>
#include <memory>

namespace qp {

// Changes to servers (flags, moves, folders, drafts, Sent copies) handed to
// the core pool that have not ended yet, per account: what quitting now
// would drop. Process-wide, as the pool's queues are. Thread-safe.
class PendingChanges {
public:
    // Counts one change of the account until the returned token is released
    // (the call ended, or it was dropped without running).
    static std::shared_ptr<void> begin(const UUID& accountID);
    // Accounts with changes under way, and how many each.
    static std::map<UUID, int> byAccount();
    static int total();
};

} // namespace qp
