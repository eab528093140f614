#pragma once

#include <optional>
#include <string>
#include <string_view>

// Base64 in the three forms mail and sign-in use (RFC 4648). Bytes are carried
// in std::string. Strict decoders give no value for bad input; the MIME decoder
// never fails.
namespace qp::base64 {

// Standard alphabet, padded, no line breaks.
std::string encode(std::string_view bytes);

// Strict: only the alphabet, with correct "=" padding (length a multiple of 4);
// anything else gives no value.
std::optional<std::string> decode(std::string_view text);

// Base64url (section 5) without "=" padding.
std::string encodeURL(std::string_view bytes);

// Base64url with or without padding, decoded strictly (the standard
// alphabet's "+" and "/" read too).
std::optional<std::string> decodeURL(std::string_view text);

// Lenient, for MIME bodies and encoded words: bytes outside the standard
// alphabet (line breaks, "=", junk) are skipped; data that still cannot decode
// (a single character left over) gives empty bytes.
std::string decodeLenient(std::string_view text);

} // namespace qp::base64
