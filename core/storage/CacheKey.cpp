/*
 * Returns the account's cache key from the keyring, or makes, stores and returns a new one and
 * clears the cache folder that was encrypted with the old key.
 */
#include "storage/CacheKey.hpp"

#include "storage/StorageLimits.hpp"
#include "util/SecureRandom.hpp"

#include <system_error>

namespace qp {

std::optional<std::vector<std::uint8_t>>
cacheKey(KeychainStore& keys, const UUID& accountID, const std::filesystem::path& cacheDirectory,
         std::string_view label,
         const std::function<void(const std::filesystem::path&)>& clearing) {
    if (auto stored = keys.readData(accountID)) {
        if (stored->size() != storage::kCacheKeyLength) {
            return std::nullopt;
        }
        if (!label.empty()) {
            try {
                keys.relabel(accountID, label);
            } catch (const KeychainError&) {
            }
        }
        return stored;
    }
    std::vector<std::uint8_t> key(storage::kCacheKeyLength);
    secureRandom::fill(key);
    // The new key is stored before anything is removed, so if writeData throws, the old folder is
    // still in place.
    keys.writeData(key, accountID, label);
    if (clearing) {
        clearing(cacheDirectory);
    }
    std::error_code ignored;
    // Errors are ignored here, since the new key is already stored.
    std::filesystem::remove_all(cacheDirectory, ignored);
    return key;
}

} // namespace qp
