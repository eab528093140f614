#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qp {

using SHA256Digest = std::array<std::uint8_t, 32>;

// The SHA-256 digest of the bytes; throws CryptoError(digest) when the
// cryptography library cannot compute it.
SHA256Digest sha256(std::string_view bytes);

} // namespace qp
