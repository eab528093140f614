/*
 * Keeps a process-wide, mutex-guarded count of unfinished server changes per account; each token
 * from begin adds one and its deleter takes it back.
 */
#include "app/model/PendingChanges.hpp"

#include <mutex>

namespace qp {

namespace {

struct Counts {
    std::mutex lock;
    std::map<UUID, int> changes;
};

Counts& counts() {
    // Never destroyed: a pool thread may release a token during exit.
    static auto* made = new Counts;
    return *made;
}

} // namespace

std::shared_ptr<void> PendingChanges::begin(const UUID& accountID) {
    auto& all = counts();
    {
        const std::lock_guard hold(all.lock);
        ++all.changes[accountID];
    }
    // An empty pointer that still owns a deleter. The deleter runs once, when the token's last
    // copy goes, on whichever thread releases it.
    return std::shared_ptr<void>(nullptr, [accountID](void*) {
        auto& all = counts();
        const std::lock_guard hold(all.lock);
        // The entry is erased at zero, so byAccount lists only accounts with changes under way.
        if (auto found = all.changes.find(accountID);
            found != all.changes.end() && --found->second <= 0) {
            all.changes.erase(found);
        }
    });
}

std::map<UUID, int> PendingChanges::byAccount() {
    auto& all = counts();
    const std::lock_guard hold(all.lock);
    return all.changes;
}

int PendingChanges::total() {
    int sum = 0;
    for (const auto& [account, count] : byAccount()) {
        sum += count;
    }
    return sum;
}

} // namespace qp
