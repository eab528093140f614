/*
 * Fills buffers from OpenSSL's RAND_bytes, in pieces of at most INT_MAX bytes, and throws
 * CryptoError when any piece fails.
 */
#include "util/SecureRandom.hpp"

#include "util/CryptoError.hpp"

#include <climits>
#include <openssl/rand.h>

namespace qp::secureRandom {

void fill(std::span<std::uint8_t> out) {
    // RAND_bytes takes an int count: larger requests go in pieces.
    while (!out.empty()) {
        const std::size_t piece = std::min<std::size_t>(out.size(), INT_MAX);
        if (RAND_bytes(out.data(), static_cast<int>(piece)) != 1) {
            throw CryptoError(CryptoError::Kind::randomSource);
        }
        out = out.subspan(piece);
    }
}

std::string bytes(std::size_t count) {
    // A count of zero gives an empty string, and fill then makes no call.
    std::string out(count, '\0');
    fill(std::span(reinterpret_cast<std::uint8_t*>(out.data()), out.size()));
    return out;
}

} // namespace qp::secureRandom
