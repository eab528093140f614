#pragma once

#include "storage/KeychainError.hpp"
#include "storage/SecretStore.hpp"
#include "util/UUID.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// Secrets kept as items of the desktop's system keyring (the freedesktop
// Secret Service, through libsecret). One item per (service, account): the
// credential store's items hold a credential's JSON, the cache-key store's the
// raw 32-byte key.
//
// "No such item" is the only thing that reads as none. A missing Secret
// Service, a locked collection or a refused unlock is a KeychainError, so a
// caller can never mistake a keyring it cannot reach for an empty one. Nothing
// is ever written anywhere but the keyring.
//
// No mutable state: calls block on D-Bus and may run concurrently.
class KeychainStore final : public SecretStore {
public:
    explicit KeychainStore(std::string service);

    // "<app id>.credentials" and "<app id>.cache-keys"; "quillpost" stands in
    // for an empty app id.
    static std::string credentialsService(std::string_view appID);
    static std::string cacheKeysService(std::string_view appID);

    const std::string& service() const { return service_; }

    // Throws KeychainError, or JsonDecodeError for an item that is not a
    // credential (the item is left as it is).
    std::optional<Credential> read(const UUID& accountID) override;
    void write(const Credential& credential, const UUID& accountID) override;
    // Removes every item of the account; removing what is not there is no error.
    void remove(const UUID& accountID) override;

    std::optional<std::vector<std::uint8_t>> readData(const UUID& accountID);
    void writeData(std::span<const std::uint8_t> data, const UUID& accountID);

private:
    std::string service_;
};

} // namespace qp
