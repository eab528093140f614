#pragma once

#include "storage/KeychainError.hpp"
#include "storage/SecretStore.hpp"
#include "util/UUID.hpp"

#include <atomic>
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
// Items are found by their attributes alone, so an item keeps working whatever
// its label says (items of earlier versions all read "Quillpost account
// credentials"). A write that is given a label puts it on the item, also on
// one that is already there.
//
// Calls block on D-Bus and may run concurrently; the only state is whether a
// locked collection may still be offered for unlocking.
class KeychainStore final : public SecretStore {
public:
    explicit KeychainStore(std::string service);

    // "<app id>.credentials" and "<app id>.cache-keys"; "quillpost" stands in
    // for an empty app id.
    static std::string credentialsService(std::string_view appID);
    static std::string cacheKeysService(std::string_view appID);

    const std::string& service() const { return service_; }

    // What a keyring manager shows for each kind of item, with the account's
    // address: "Quillpost password for alice@example.org", "Quillpost sign-in
    // for …" (OAuth tokens), "Quillpost cache key for …".
    static std::string passwordLabel(std::string_view address);
    static std::string signInLabel(std::string_view address);
    static std::string cacheKeyLabel(std::string_view address);
    // passwordLabel or signInLabel, by the credential's kind.
    static std::string credentialLabel(const Credential& credential, std::string_view address);

    // Whether a search may ask the keyring to unlock a locked collection (its
    // own prompt) before answering. On by default; a caller whose user has
    // just dismissed that prompt turns it off, so the prompt is not shown
    // again for every read until the user asks.
    void setUnlockPrompts(bool allowed) { unlockPrompts_.store(allowed); }
    bool unlockPrompts() const { return unlockPrompts_.load(); }

    // Throws KeychainError, or JsonDecodeError for an item that is not a
    // credential (the item is left as it is).
    std::optional<Credential> read(const UUID& accountID) override;
    void write(const Credential& credential, const UUID& accountID) override;
    void write(const Credential& credential, const UUID& accountID,
               std::string_view label) override;
    // Removes every item of the account; removing what is not there is no error.
    void remove(const UUID& accountID) override;

    std::optional<std::vector<std::uint8_t>> readData(const UUID& accountID);
    // Gives the account's items this label where they have another (items
    // stored by earlier versions). Never prompts to unlock; locked items keep
    // theirs. Throws KeychainError when the keyring cannot be searched.
    void relabel(const UUID& accountID, std::string_view label);

    // An empty label leaves an existing item's label as it is and gives a new
    // one the generic "Quillpost account credentials".
    void writeData(std::span<const std::uint8_t> data, const UUID& accountID,
                   std::string_view label = {});

private:
    std::string service_;
    std::atomic<bool> unlockPrompts_{true};
};

} // namespace qp
