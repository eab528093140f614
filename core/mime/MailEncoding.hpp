#pragma once

#include "mime/CharsetFallback.hpp"
#include "mime/EncodedWords.hpp"
#include "mime/TransferEncoding.hpp"
#include "util/Base64.hpp"

#include <optional>
#include <string>
#include <string_view>

// The byte and text codings of mail. The transfer encodings, encoded words and
// charset fallback chain have headers of their own (included here); this one
// adds header value cleaning and the mail names of the base64url forms. Every
// function is pure and never throws.
namespace qp::MailEncoding {

// Base64url without padding, the util forms under the mail names:
// base64::decodeURL and base64::encodeURL.
inline std::optional<std::string> decodeBase64URL(std::string_view text) {
    return base64::decodeURL(text);
}
inline std::string base64URL(std::string_view bytes) {
    return base64::encodeURL(bytes);
}

// Control characters (below 32, and 127) become spaces, so no value can break
// a header line; everything else, C1 controls included, stays.
std::string sanitizeHeaderValue(std::string_view text);

// True when any byte (so any scalar) is above 127.
bool containsNonASCII(std::string_view text);

} // namespace qp::MailEncoding
