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
    std::span<const std::uint8_t> sealInto(std::span<const std::uint8_t> plaintext,
                                           std::vector<std::uint8_t>& buffer) const override;
    void openInPlace(std::span<const std::uint8_t> nonce,
                     std::vector<std::uint8_t>& body) const override;

private:
    // Seals `plaintext` into `out` (its size plus kSealOverhead bytes).
    void sealTo(std::span<const std::uint8_t> plaintext, std::uint8_t* out) const;
    // Opens `length` bytes of ciphertext followed by the tag at `body` into
    // `out`, which may be `body` itself; on failure `out` is wiped.
    void openTo(const std::uint8_t* nonce, const std::uint8_t* body, std::size_t length,
                std::uint8_t* out) const;

    std::vector<std::uint8_t> key_;
};

} // namespace qp
