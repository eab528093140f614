#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qp::percent {

// Decodes every "%" followed by two hexadecimal digits into its byte. Any "%"
// that is not followed by two hexadecimal digits makes the whole text fail.
// The result is bytes: callers that need text check it is UTF-8.
std::optional<std::string> decodeStrict(std::string_view text);

// As decodeStrict, but a malformed escape is kept as it stands.
std::string decodeLenient(std::string_view text);

// Writes every byte for which keep() is false as "%" and two upper-case
// hexadecimal digits.
std::string encode(std::string_view bytes, const std::function<bool(unsigned char)>& keep);

// True when text[i] is "%" followed by two hexadecimal digits.
bool isEscapeAt(std::string_view text, size_t i);

// Appends "%" and the byte's two upper-case hexadecimal digits.
void appendEscaped(std::string& out, unsigned char byte);

// The unreserved characters of RFC 3986: ASCII letters, digits and "-._~".
bool isUnreserved(unsigned char c);

} // namespace qp::percent
