#pragma once

#include "util/Base64.hpp"

#include <optional>
#include <string>
#include <string_view>

// Content-Transfer-Encoding (RFC 2045 section 6) in both directions. Bytes
// travel in std::string / std::string_view. Never throws and never fails: bad
// input degrades as each function says.
namespace qp::MailEncoding {

// Lenient base64 for bodies and encoded words: base64::decodeLenient.
inline std::string decodeBase64(std::string_view text) {
    return base64::decodeLenient(text);
}

// Quoted-printable (RFC 2045 section 6.7); header mode (RFC 2047 "Q") also
// reads "_" as a space. Bad escapes stay as written.
std::string decodeQuotedPrintable(std::string_view bytes, bool headerMode);

// Decodes a part body by its Content-Transfer-Encoding value: base64 (read
// leniently) and quoted-printable are decoded, anything else (or none) is
// returned unchanged.
std::string decodeTransfer(std::string_view bytes, std::optional<std::string_view> encoding);

// Padded base64 in lines of 76 characters joined by CR LF, none after the last.
std::string encodeBase64Lines(std::string_view bytes);

} // namespace qp::MailEncoding
