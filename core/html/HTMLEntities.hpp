#pragma once

#include "util/HTMLEscape.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

// Character references and escaping: the two directions between text and the
// markup we write or read.
namespace qp::HTMLSanitizer {

// The named references we decode (names matched without regard to case),
// each to its UTF-8 text. Mail rarely uses more than these, and a short fixed
// table keeps decoding predictable.
const std::unordered_map<std::string_view, std::string_view>& namedEntities();

// Decodes named, decimal and hexadecimal character references. A reference
// that is invalid or unknown stays as written. Reads whole user-perceived
// characters, so an "&" carrying a combining mark starts nothing. One pass
// over the bytes; the result is the only allocation.
std::string decodeEntities(std::string_view text);

// Escaping, the other direction, is html::escape.
using html::escape;

} // namespace qp::HTMLSanitizer
