/*
 * Keeps credentials in a map keyed by account ID, with every access under one mutex. A write
 * replaces any earlier entry, and a read returns a copy.
 */
#include "storage/InMemorySecretStore.hpp"

namespace qp {

std::optional<Credential> InMemorySecretStore::read(const UUID& accountID) {
    std::lock_guard guard(lock_);
    const auto it = items_.find(accountID);
    if (it == items_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void InMemorySecretStore::write(const Credential& credential, const UUID& accountID) {
    std::lock_guard guard(lock_);
    items_.insert_or_assign(accountID, credential);
}

void InMemorySecretStore::remove(const UUID& accountID) {
    std::lock_guard guard(lock_);
    // Erasing an absent ID does nothing.
    items_.erase(accountID);
}

} // namespace qp
