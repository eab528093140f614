#include "storage/CacheKey.hpp"

#include "storage/StorageLimits.hpp"
#include "util/SecureRandom.hpp"

#include <system_error>

namespace qp {

std::optional<std::vector<std::uint8_t>> cacheKey(KeychainStore& keys, const UUID& accountID,
                                                  const std::filesystem::path& cacheDirectory) {
    if (auto stored = keys.readData(accountID)) {
        if (stored->size() != storage::kCacheKeyLength) {
            return std::nullopt;
        }
        return stored;
    }
    std::vector<std::uint8_t> key(storage::kCacheKeyLength);
    secureRandom::fill(key);
    keys.writeData(key, accountID);
    std::error_code ignored;
    std::filesystem::remove_all(cacheDirectory, ignored);
    return key;
}

} // namespace qp
