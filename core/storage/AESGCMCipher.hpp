#pragma once

#include "storage/CacheCipher.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace qp {

// AES-GCM with a fresh random 12-byte nonce per seal and no associated data.
// A sealed box is nonce ‖ ciphertext ‖ 16-byte tag, nothing else. Immutable;
// usable from any thread.
class AESGCMCipher final : public CacheCipher {
public:
    // keyData: 16, 24 or 32 bytes (the cache always uses 32, AES-256). Any other
    // length makes every seal and open fail.
    explicit AESGCMCipher(std::span<const std::uint8_t> keyData);
    ~AESGCMCipher() override;
    AESGCMCipher(const AESGCMCipher& other);
    AESGCMCipher& operator=(const AESGCMCipher& other);

    // Throws CipherError(encryptionFailure), whose text is "Encryption failed.",
    // or CryptoError(randomSource) when no nonce can be drawn.
    std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext) const override;
    // Throws CipherError: incorrectParameterSize below 28 bytes,
    // authenticationFailure for a wrong key or changed data.
    std::vector<std::uint8_t> open(std::span<const std::uint8_t> sealed) const override;

private:
    std::vector<std::uint8_t> key_;
};

} // namespace qp
