#pragma once

#include <string>
#include <string_view>

namespace qp::utf8 {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs).
bool isValid(std::string_view bytes);

// The bytes without a last character that a cut left incomplete (the first
// n bytes of a text may end inside one); other bytes are left as they are.
std::string_view withoutCutCharacter(std::string_view bytes);

// The bytes as UTF-8 text; every ill-formed sequence becomes U+FFFD (the
// "maximal subpart" rule of Unicode chapter 3, as browsers and ICU apply it).
std::string decodeLossy(std::string_view bytes);

// Conversions for ICU, which works in UTF-16. Ill-formed input becomes U+FFFD.
std::u16string toUtf16(std::string_view text);
std::string fromUtf16(std::u16string_view text);

// Appends the UTF-8 form of one scalar value (an invalid one becomes U+FFFD).
void append(std::string& out, char32_t scalar);

} // namespace qp::utf8
