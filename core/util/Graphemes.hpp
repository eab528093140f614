#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

// User-perceived characters (extended grapheme clusters, UAX #29) of UTF-8 text.
namespace qp::text {

// Byte offsets where the first `limit` characters of `text` end: element k is
// the end of character k + 1. Stops early when the text has fewer characters.
// Pure ASCII text takes a fast path (each byte is a character, except CR LF,
// which is one).
std::vector<size_t> graphemeEnds(std::string_view text, size_t limit = static_cast<size_t>(-1));

// The byte length of the first `count` characters of `text` (all of it when it
// has fewer).
size_t prefixOfCharacters(std::string_view text, size_t count);

} // namespace qp::text
