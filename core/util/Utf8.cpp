#include "util/Utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace qp::utf8 {

namespace {

// Positions are size_t throughout, so input of any length is read correctly;
// ICU's macros (int32_t indices) only ever see one sequence of at most 4 bytes.

// The index of the first byte at or after `i` that is not ASCII (or the end),
// reading eight bytes at a time.
size_t skipAscii(const uint8_t* s, size_t i, size_t length) {
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    while (i + 8 <= length) {
        std::uint64_t word;
        std::memcpy(&word, s + i, sizeof word);
        if ((word & highBits) != 0) {
            break;
        }
        i += 8;
    }
    while (i < length && s[i] < 0x80) {
        ++i;
    }
    return i;
}

// Reads the sequence starting at `i` (a non-ASCII lead byte): the scalar, or a
// negative value for an ill-formed sequence, whose maximal subpart is consumed.
UChar32 nextScalar(const uint8_t* s, size_t& i, size_t length) {
    const int32_t window = static_cast<int32_t>(std::min<size_t>(4, length - i));
    int32_t j = 0;
    UChar32 c;
    U8_NEXT(s + i, j, window, c);
    i += static_cast<size_t>(j);
    return c;
}

} // namespace

bool isValid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t length = bytes.size();
    size_t i = 0;
    while ((i = skipAscii(s, i, length)) < length) {
        if (nextScalar(s, i, length) < 0) {
            return false;
        }
    }
    return true;
}

std::string_view withoutCutCharacter(std::string_view bytes) {
    // Walk back over at most three continuation bytes to the lead byte of
    // the last sequence; drop the sequence when it is shorter than its lead says.
    std::size_t continuations = 0;
    while (continuations < 3 && continuations < bytes.size() &&
           (static_cast<std::uint8_t>(bytes[bytes.size() - 1 - continuations]) & 0xC0) == 0x80) {
        ++continuations;
    }
    if (continuations == bytes.size()) {
        return bytes;
    }
    const std::size_t lead = bytes.size() - 1 - continuations;
    const auto byte = static_cast<std::uint8_t>(bytes[lead]);
    const std::size_t length = (byte & 0xE0) == 0xC0   ? 2
                               : (byte & 0xF0) == 0xE0 ? 3
                               : (byte & 0xF8) == 0xF0 ? 4
                                                       : 1;
    return length > continuations + 1 ? bytes.substr(0, lead) : bytes;
}

std::string decodeLossy(std::string_view bytes) {
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const size_t length = bytes.size();
    size_t i = skipAscii(s, 0, length);
    if (i == length) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(length);
    out.append(bytes.data(), i);
    while (i < length) {
        const size_t start = i;
        if (nextScalar(s, i, length) < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + start, i - start);
        }
        const size_t asciiEnd = skipAscii(s, i, length);
        out.append(bytes.data() + i, asciiEnd - i);
        i = asciiEnd;
    }
    return out;
}

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            out.push_back(static_cast<char16_t>(s[i++]));
            continue;
        }
        UChar32 c = nextScalar(s, i, length);
        if (c < 0) {
            c = 0xFFFD;
        }
        if (c <= 0xFFFF) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        }
    }
    return out;
}

std::string fromUtf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    const size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        char32_t c = text[i++];
        if (U16_IS_LEAD(c) && i < length && U16_IS_TRAIL(text[i])) {
            c = static_cast<char32_t>(U16_GET_SUPPLEMENTARY(c, text[i++]));
        }
        append(out, c); // a lone surrogate becomes U+FFFD there
    }
    return out;
}

void append(std::string& out, char32_t scalar) {
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        scalar = 0xFFFD;
    }
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

} // namespace qp::utf8
