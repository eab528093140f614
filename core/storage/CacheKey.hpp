#pragma once

#include "storage/KeychainStore.hpp"
#include "util/UUID.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace qp {

// The key of an account's encrypted cache, as the application asks for it
// before it makes the account's MailCache:
// - a stored 32-byte key is returned as it is;
// - a stored key of any other length gives none (the account gets no cache;
//   key and folder are left alone);
// - only when the keyring truly has no key are 32 new random bytes made and
//   stored, and only after they are stored is the old cache folder removed
//   (its files could no longer be opened).
// Every keyring failure (locked, unavailable, refused) is thrown as a
// KeychainError before anything is removed, so a keyring that cannot be
// reached never costs the user the cache.
//
// `label` names the key's item in a keyring manager: a new key gets it, a
// stored one that is labelled otherwise is given it (a refused relabel is
// let go: the key itself is what counts).
//
// `clearing`, when given, is called with the folder just before a new key
// removes it, so the caller can learn what is lost with it.
std::optional<std::vector<std::uint8_t>>
cacheKey(KeychainStore& keys, const UUID& accountID, const std::filesystem::path& cacheDirectory,
         std::string_view label = {},
         const std::function<void(const std::filesystem::path&)>& clearing = {});

} // namespace qp
