#pragma once

#include <cstddef>
#include <cstdint>

namespace qp::storage {

// AES-GCM as the cache seals it: a 96-bit nonce (the size GCM is defined for
// without hashing, NIST SP 800-38D) and the full 128-bit tag.
inline constexpr std::size_t kNonceLength = 12;
inline constexpr std::size_t kTagLength = 16;
inline constexpr std::size_t kSealOverhead = kNonceLength + kTagLength;

// Every account's cache key is an AES-256 key.
inline constexpr std::size_t kCacheKeyLength = 32;

// The message files of one account's cache may take 500 MiB; eviction then
// frees down to 80 % of the limit so that it does not run after every store.
inline constexpr std::uint64_t kDefaultCacheMaxBytes = 524'288'000;
inline constexpr std::uint64_t kEvictionTargetNumerator = 8;
inline constexpr std::uint64_t kEvictionTargetDenominator = 10;

// The buffer a cache seals into is kept for the next store up to this size;
// a larger one (a message with big attachments) is given back at once.
inline constexpr std::size_t kKeptSealBufferBytes = std::size_t{8} << 20;

// Room a file system must show beyond an item's sealed size before a held
// item that found no room is written again: the file's own blocks and the
// folder entries it adds.
inline constexpr std::uint64_t kHeldRoomMarginBytes = 65'536;

} // namespace qp::storage
