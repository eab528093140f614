#include "html/HTMLEntities.hpp"

#include "util/Graphemes.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

namespace qp::HTMLSanitizer {

namespace {

// A reference name is read for at most this many characters; a longer run
// is ordinary text.
constexpr std::size_t maxReferenceName = 32;

char32_t firstScalar(std::string_view cluster) {
    int32_t offset = 0;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(cluster.data()), offset,
            static_cast<int32_t>(cluster.size()), c);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

bool isSingleScalar(std::string_view cluster) {
    return !cluster.empty() &&
           static_cast<std::size_t>(U8_LENGTH(firstScalar(cluster))) == cluster.size();
}

bool isWhitespace(std::string_view cluster) {
    return u_isUWhiteSpace(static_cast<UChar32>(firstScalar(cluster)));
}

// ASCII hexadecimal digits and their fullwidth forms; the latter end the
// reference as invalid when the digits are read as a number.
bool isHexDigit(std::string_view cluster) {
    if (!isSingleScalar(cluster)) {
        return false;
    }
    const char32_t c = firstScalar(cluster);
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
           (c >= 0xFF10 && c <= 0xFF19) || (c >= 0xFF21 && c <= 0xFF26) ||
           (c >= 0xFF41 && c <= 0xFF46);
}

// Any character with a numeric value (other scripts' digits, fractions):
// they belong to the run but make it unreadable as a decimal number.
bool isNumeric(std::string_view cluster) {
    return u_getIntPropertyValue(static_cast<UChar32>(firstScalar(cluster)), UCHAR_NUMERIC_TYPE) !=
           U_NT_NONE;
}

// The run as an unsigned 32-bit number, or nothing when it is empty, too
// large or holds anything but ASCII digits.
template <typename Chars>
std::optional<std::uint32_t> readNumber(const Chars& chars, std::size_t from, std::size_t to,
                                        int base) {
    if (from == to) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::size_t k = from; k < to; ++k) {
        const std::string_view digit = chars[k];
        if (digit.size() != 1) {
            return std::nullopt;
        }
        const char c = digit[0];
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        if (v < 0) {
            return std::nullopt;
        }
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(v);
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint32_t>(value);
}

// User-perceived characters (extended grapheme clusters) of text.
class Clusters {
public:
    explicit Clusters(std::string_view text) : text_(text), ends_(text::graphemeEnds(text)) {}
    std::size_t size() const { return ends_.size(); }
    std::size_t offset(std::size_t k) const { return k == 0 ? 0 : ends_[k - 1]; }
    std::string_view operator[](std::size_t k) const {
        return text_.substr(offset(k), ends_[k] - offset(k));
    }
    std::size_t findAmpersand(std::size_t k) const {
        while (k < size() && (*this)[k] != "&") {
            ++k;
        }
        return k;
    }

private:
    std::string_view text_;
    std::vector<std::size_t> ends_;
};

// ASCII text, one byte per character. Its only cluster of two bytes, CR LF,
// is white space either way and never part of a reference, so reading it as
// two characters decodes the same.
class AsciiChars {
public:
    explicit AsciiChars(std::string_view text) : text_(text) {}
    std::size_t size() const { return text_.size(); }
    std::size_t offset(std::size_t k) const { return k; }
    std::string_view operator[](std::size_t k) const { return text_.substr(k, 1); }
    std::size_t findAmpersand(std::size_t k) const {
        const std::size_t at = text_.find('&', k);
        return at == std::string_view::npos ? text_.size() : at;
    }

private:
    std::string_view text_;
};

template <typename Chars> std::string decodeCharacters(std::string_view text, const Chars& chars);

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
    if (text.find('&') == std::string_view::npos) {
        return std::string(text);
    }
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? decodeCharacters(text, AsciiChars(text))
                 : decodeCharacters(text, Clusters(text));
}

namespace {

template <typename Chars> std::string decodeCharacters(std::string_view text, const Chars& chars) {
    const std::size_t count = chars.size();
    std::string out;
    out.reserve(text.size());
    std::size_t k = 0;
    while (k < count) {
        const std::size_t amp = chars.findAmpersand(k);
        out.append(text.substr(chars.offset(k),
                               (amp < count ? chars.offset(amp) : text.size()) - chars.offset(k)));
        k = amp;
        if (k >= count) {
            break;
        }
        // The candidate name: chars[k + 1, nameEnd).
        std::size_t nameEnd = k + 1;
        bool terminated = false;
        while (nameEnd < count && nameEnd - (k + 1) < maxReferenceName) {
            const std::string_view c = chars[nameEnd];
            if (c == ";") {
                terminated = true;
                break;
            }
            if (c == "&" || c == "<" || isWhitespace(c)) {
                break;
            }
            ++nameEnd;
        }
        const std::size_t nameStart = k + 1;
        const std::size_t nameLength = nameEnd - nameStart;

        if (nameLength >= 1 && chars[nameStart] == "#") {
            const bool hex =
                nameLength >= 2 && (chars[nameStart + 1] == "x" || chars[nameStart + 1] == "X");
            const std::size_t digitsStart = nameStart + (hex ? 2 : 1);
            std::size_t digitsEnd = digitsStart;
            while (digitsEnd < nameEnd &&
                   (hex ? isHexDigit(chars[digitsEnd]) : isNumeric(chars[digitsEnd]))) {
                ++digitsEnd;
            }
            const auto value = readNumber(chars, digitsStart, digitsEnd, hex ? 16 : 10);
            if (value && !(*value >= 0xD800 && *value <= 0xDFFF) && *value <= 0x10FFFF) {
                utf8::append(out, static_cast<char32_t>(*value));
                k = digitsEnd;
                if (terminated && k < count && chars[k] == ";") {
                    ++k;
                }
                continue;
            }
        } else if (nameLength > 0) {
            // Every table name is ASCII, and no other character lower-cases
            // to an ASCII letter that a table name uses.
            std::string name(text.substr(chars.offset(nameStart),
                                         (nameEnd < count ? chars.offset(nameEnd) : text.size()) -
                                             chars.offset(nameStart)));
            for (char& c : name) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c + 32);
                }
            }
            const auto& table = namedEntities();
            if (const auto found = table.find(name); found != table.end()) {
                out.append(found->second);
                k = nameEnd + (terminated ? 1 : 0);
                continue;
            }
        }
        out.push_back('&');
        ++k;
    }
    return out;
}

} // namespace

} // namespace qp::HTMLSanitizer
