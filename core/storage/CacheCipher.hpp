#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <vector>

namespace qp {

// Seals and opens every file of a mail cache.
class CacheCipher {
public:
    virtual ~CacheCipher() = default;

    virtual std::vector<std::uint8_t> seal(std::span<const std::uint8_t> plaintext) const = 0;
    virtual std::vector<std::uint8_t> open(std::span<const std::uint8_t> sealed) const = 0;

    // The cache's own forms, which spare it a fresh buffer per file:
    // sealInto seals into `buffer`, growing it only when it is too small,
    // and returns the sealed bytes, a view into it. openInPlace opens a box
    // whose nonce was read apart from the rest: `body` holds ciphertext and
    // tag and is left holding the plaintext. Both fail as seal and open do.
    virtual std::span<const std::uint8_t> sealInto(std::span<const std::uint8_t> plaintext,
                                                   std::vector<std::uint8_t>& buffer) const = 0;
    virtual void openInPlace(std::span<const std::uint8_t> nonce,
                             std::vector<std::uint8_t>& body) const = 0;
};

// Why data could not be sealed, or a sealed box could not be opened.
class CipherError : public std::runtime_error {
public:
    enum class Kind {
        // Too short to hold a nonce and a tag, or a key of the wrong length.
        incorrectParameterSize,
        // Wrong key, or the data was changed.
        authenticationFailure,
        // The cipher could not seal the data (a key of the wrong length), or
        // the cryptography library failed while sealing or opening it.
        encryptionFailure
    };

    explicit CipherError(Kind kind);

    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

} // namespace qp
