#pragma once

#include "storage/SecretStore.hpp"

#include <mutex>
#include <unordered_map>

namespace qp {

// Credentials held in memory only, used while a new sign-in is being verified
// and nothing may reach the system keyring yet. Never fails.
class InMemorySecretStore final : public SecretStore {
public:
    std::optional<Credential> read(const UUID& accountID) override;
    void write(const Credential& credential, const UUID& accountID) override;
    void remove(const UUID& accountID) override;

private:
    std::mutex lock_;
    std::unordered_map<UUID, Credential> items_;
};

} // namespace qp
