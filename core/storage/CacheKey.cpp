#include "storage/CacheKey.hpp"

#include "model/MailError.hpp"
#include "storage/StorageLimits.hpp"

#include <openssl/rand.h>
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
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        throw MailError::protocolError("Encryption failed.");
    }
    keys.writeData(key, accountID);
    std::error_code ignored;
    std::filesystem::remove_all(cacheDirectory, ignored);
    return key;
}

} // namespace qp
