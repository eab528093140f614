/*
 * Trims and lower-cases UTF-8 text using ICU character properties. Both trims share one scanner
 * that takes code points off each end while a predicate accepts them, and the string versions copy
 * its view. Lower-casing goes through UTF-16 only when some byte is non-ASCII.
 */
#include "util/UnicodeText.hpp"

#include "util/Utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace qp::text {

namespace {

// Positions are size_t, so text of any length is trimmed right; ICU's macros
// (int32_t indices) only ever see one sequence of at most 4 bytes.
template <typename Predicate>
std::string_view trimWith(std::string_view text, Predicate isTrimmed) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t length = text.size();
    size_t start = 0;
    while (start < length) {
        const int32_t window = static_cast<int32_t>(std::min<size_t>(4, length - start));
        int32_t next = 0;
        UChar32 c;
        U8_NEXT(s + start, next, window, c);
        // A sequence that doesn't decode (c < 0) ends trimming on this side, so ill-formed bytes
        // at an edge are kept.
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        start += static_cast<size_t>(next);
    }
    size_t end = length;
    while (end > start) {
        // Decodes backwards over at most four bytes, never before start, and U8_PREV moves
        // previous to the first byte of the last code point. For "ab\xC2\xA0" with start 0: low is
        // 0, previous goes from 4 to 2, U+00A0 is trimmed and end becomes 2.
        const size_t low = end - std::min<size_t>(4, end - start);
        int32_t previous = static_cast<int32_t>(end - low);
        UChar32 c;
        U8_PREV(s + low, 0, previous, c);
        if (c < 0 || !isTrimmed(c)) {
            break;
        }
        end = low + static_cast<size_t>(previous);
    }
    return text.substr(start, end - start);
}

} // namespace

std::string_view trimmedWhitespaceAndNewlinesView(std::string_view text) {
    return trimWith(text, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

std::string_view trimmedSpacesAndTabsView(std::string_view text) {
    // ASCII counts as blank only for space and tab; only non-ASCII code points go to u_isblank.
    return trimWith(
        text, [](UChar32 c) { return c == ' ' || c == '\t' || (c >= 0x80 && u_isblank(c) != 0); });
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    return std::string(trimmedWhitespaceAndNewlinesView(text));
}

std::string trimSpacesAndTabs(std::string_view text) {
    return std::string(trimmedSpacesAndTabsView(text));
}

std::string lowercased(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Pure ASCII skips ICU and the UTF-16 round trip.
    if (ascii) {
        return asciiLowercased(text);
    }
    const std::u16string source = utf8::toUtf16(text);
    // Eight units of slack because lower-casing can lengthen text; if that still overflows, ICU
    // reports the needed length and the call repeats with exactly that size.
    std::u16string result(source.size() + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length =
        u_strToLower(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()),
                     reinterpret_cast<const UChar*>(source.data()),
                     static_cast<int32_t>(source.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.assign(static_cast<size_t>(length), u'\0');
        status = U_ZERO_ERROR;
        length = u_strToLower(reinterpret_cast<UChar*>(result.data()), length,
                              reinterpret_cast<const UChar*>(source.data()),
                              static_cast<int32_t>(source.size()), "", &status);
    }
    // On any other failure the input comes back unchanged rather than partly lowered.
    if (U_FAILURE(status)) {
        return std::string(text);
    }
    // The buffer still holds its slack, so it is cut to the length ICU wrote.
    result.resize(static_cast<size_t>(length));
    return utf8::fromUtf16(result);
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        // Only A to Z are folded; other bytes must match exactly, so the UTF-8 forms of É and é
        // differ.
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace qp::text
