#pragma once

#include <cstdint>
#include <span>
#include <string>

// Bytes from the system's secure random source.
namespace qp::secureRandom {

// Fills `out`; throws CryptoError(randomSource) when the source fails.
void fill(std::span<std::uint8_t> out);

// `count` random bytes; throws as fill does.
std::string bytes(std::size_t count);

} // namespace qp::secureRandom
