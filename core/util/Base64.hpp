#pragma once

#include <optional>
#include <string>
#include <string_view>

// Standard base64 (RFC 4648 section 4). Bytes are carried in std::string.
namespace qp::base64 {

// Padded, no line breaks.
std::string encode(std::string_view bytes);

// Strict: only the alphabet, with correct "=" padding (length a multiple of 4);
// anything else gives no value.
std::optional<std::string> decode(std::string_view text);

} // namespace qp::base64
