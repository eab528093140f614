#include "html/HTMLEntities.hpp"

#include "util/Utf8.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qp::HTMLSanitizer {

namespace {

// A reference name is read for at most this many characters; a longer run
// is ordinary text.
constexpr std::size_t maxReferenceName = 32;

bool isAscii(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

// The scalar starting at byte `at` (U+FFFD for an ill-formed sequence).
UChar32 scalarAt(std::string_view text, std::size_t at) {
    const auto* s = reinterpret_cast<const uint8_t*>(text.data() + at);
    const auto length = static_cast<int32_t>(std::min<std::size_t>(text.size() - at, 4));
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(s, offset, length, c);
    return c < 0 ? 0xFFFD : c;
}

// The scalar ending just before byte `at` (U+FFFD for an ill-formed one).
UChar32 scalarBefore(std::string_view text, std::size_t at) {
    const std::size_t from = at >= 4 ? at - 4 : 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data() + from);
    auto offset = static_cast<int32_t>(at - from);
    UChar32 c = 0;
    U8_PREV(s, 0, offset, c);
    return c < 0 ? 0xFFFD : c;
}

int32_t clusterBreak(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
}

// Whether the ASCII character at `at` is a user-perceived character on its
// own (UAX #29): a character joins an ASCII one only as a prepended mark
// before it or an extending mark (combining mark, joiner, spacing mark)
// after it, and only non-ASCII characters are such marks. So the neighbours
// are looked at only where they are not ASCII.
bool standsAlone(std::string_view text, std::size_t at) {
    if (at > 0 && !isAscii(text[at - 1]) && clusterBreak(scalarBefore(text, at)) == U_GCB_PREPEND) {
        return false;
    }
    if (at + 1 < text.size() && !isAscii(text[at + 1])) {
        const int32_t next = clusterBreak(scalarAt(text, at + 1));
        return next != U_GCB_EXTEND && next != U_GCB_ZWJ && next != U_GCB_SPACING_MARK;
    }
    return true;
}

bool isCharacter(std::string_view text, std::size_t at, char c) {
    return at < text.size() && text[at] == c && standsAlone(text, at);
}

// Whether the non-ASCII scalar `c` at `at`, no prepended mark itself, is a
// whole user-perceived character: no extending mark follows it.
bool isSingleScalar(std::string_view text, std::size_t at, UChar32 c) {
    const std::size_t next = at + static_cast<std::size_t>(U8_LENGTH(c));
    if (next >= text.size() || isAscii(text[next])) {
        return true;
    }
    const int32_t after = clusterBreak(scalarAt(text, next));
    return after != U_GCB_EXTEND && after != U_GCB_ZWJ && after != U_GCB_SPACING_MARK;
}

bool isFullwidthHexDigit(UChar32 c) {
    return (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) ||
           (c >= 0xFF41 && c <= 0xFF46);
}

// Any character with a numeric value (other scripts' digits, fractions).
bool isNumeric(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

int digitValue(char c, int base) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (base == 16 && c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (base == 16 && c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

struct Reference {
    std::size_t end = 0;   // the byte after the reference
    char32_t scalar = 0;   // a numeric reference's value
    std::string_view text; // a named reference's text
};

// A numeric reference whose "&" is at `amp` and "#" right after it. The
// digits run while they are digits of the base; the run also takes other
// scripts' digits (decimal) or fullwidth hex digits (hexadecimal), which
// make it no number. The run stays within the name's 32 characters.
std::optional<Reference> readNumeric(std::string_view text, std::size_t amp) {
    const std::size_t start = amp + 1;
    const bool hex = isCharacter(text, start + 1, 'x') || isCharacter(text, start + 1, 'X');
    const int base = hex ? 16 : 10;
    const std::size_t digitsStart = start + (hex ? 2 : 1);
    std::uint64_t value = 0;
    std::size_t at = digitsStart;
    while (at < text.size() && at - start < maxReferenceName) {
        const char c = text[at];
        if (isAscii(c)) {
            const int digit = digitValue(c, base);
            if (digit < 0) {
                break;
            }
            if (!standsAlone(text, at)) {
                // A digit carrying a mark: no hex digit, but numeric.
                if (hex) {
                    break;
                }
                return std::nullopt;
            }
            value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
            if (value > UINT32_MAX) {
                return std::nullopt;
            }
            ++at;
            continue;
        }
        const UChar32 scalar = scalarAt(text, at);
        const bool inRun = hex ? isFullwidthHexDigit(scalar) && isSingleScalar(text, at, scalar)
                               : isNumeric(scalar);
        if (inRun) {
            return std::nullopt;
        }
        break;
    }
    if (at == digitsStart || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) {
        return std::nullopt;
    }
    // The ";" is taken only where it ends the name, within its 32 characters.
    const bool terminated = at - start < maxReferenceName && isCharacter(text, at, ';');
    return Reference{at + (terminated ? 1 : 0), static_cast<char32_t>(value), {}};
}

// A named reference whose "&" is at `amp`. Every table name is ASCII letters,
// so a name holding any other character matches nothing.
std::optional<Reference> readNamed(std::string_view text, std::size_t amp) {
    const std::size_t start = amp + 1;
    std::size_t end = start;
    while (end < text.size() && end - start < maxReferenceName) {
        const char c = text[end];
        if (!isAscii(c) || c == ';' || c == '&' || c == '<' || u_isUWhiteSpace(c)) {
            break;
        }
        ++end;
    }
    const std::size_t length = end - start;
    if (length == 0 || length >= maxReferenceName) {
        return std::nullopt;
    }
    // What ends the name: the end, white space, or a whole ";", "&" or "<".
    // Anything else (a mark on the last letter, another character) makes
    // the name longer than any in the table.
    bool terminated = false;
    if (end < text.size()) {
        const char c = text[end];
        if (!isAscii(c)) {
            if (!u_isUWhiteSpace(scalarAt(text, end))) {
                return std::nullopt;
            }
        } else if (!u_isUWhiteSpace(c)) {
            if (!standsAlone(text, end)) {
                return std::nullopt;
            }
            terminated = c == ';';
        }
    }
    char name[maxReferenceName];
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[start + i];
        name[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    }
    const auto& table = namedEntities();
    const auto found = table.find(std::string_view(name, length));
    if (found == table.end()) {
        return std::nullopt;
    }
    return Reference{end + (terminated ? 1 : 0), 0, found->second};
}

} // namespace

const std::unordered_map<std::string_view, std::string_view>& namedEntities() {
    static const std::unordered_map<std::string_view, std::string_view> table = {
        {"amp", "&"},        {"lt", "<"},         {"gt", ">"},         {"quot", "\""},
        {"apos", "'"},       {"nbsp", "\u00A0"},  {"colon", ":"},      {"tab", "\t"},
        {"newline", "\n"},   {"sol", "/"},        {"period", "."},     {"lpar", "("},
        {"rpar", ")"},       {"copy", "\u00A9"},  {"reg", "\u00AE"},   {"hellip", "\u2026"},
        {"mdash", "\u2014"}, {"ndash", "\u2013"}, {"rsquo", "\u2019"}, {"lsquo", "\u2018"},
        {"rdquo", "\u201D"}, {"ldquo", "\u201C"},
    };
    return table;
}

std::string decodeEntities(std::string_view text) {
    std::string out;
    // No reference is shorter than its text, so this is the only allocation.
    out.reserve(text.size());
    const char* base = text.data();
    std::size_t copied = 0;
    std::size_t search = 0;
    while (search < text.size()) {
        const void* found = std::memchr(base + search, '&', text.size() - search);
        if (found == nullptr) {
            break;
        }
        const auto amp = static_cast<std::size_t>(static_cast<const char*>(found) - base);
        search = amp + 1;
        if (!standsAlone(text, amp)) {
            continue; // an "&" carrying a mark starts nothing
        }
        const auto reference =
            isCharacter(text, amp + 1, '#') ? readNumeric(text, amp) : readNamed(text, amp);
        if (!reference) {
            continue;
        }
        out.append(text.substr(copied, amp - copied));
        if (reference->text.empty()) {
            utf8::append(out, reference->scalar);
        } else {
            out.append(reference->text);
        }
        copied = search = reference->end;
    }
    out.append(text.substr(copied));
    return out;
}

} // namespace qp::HTMLSanitizer
