/*
 * Percent-decodes and percent-encodes bytes for URL components. The private decode walks the text
 * once and turns each valid escape into its byte; decodeStrict and decodeLenient differ only in
 * what a malformed "%" does. encode, appendEscaped and isUnreserved write escapes with upper-case
 * hex digits, and isUnreserved is a ready-made keep test to pass to encode.
 */
#include "util/PercentEncoding.hpp"

#include "util/Hex.hpp"

namespace qp::percent {

namespace {

std::optional<std::string> decode(std::string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // hex::byteValue is called only after isEscapeAt has shown both digits exist and are hex;
        // a negative value marks the "%" as malformed.
        const int byte = isEscapeAt(text, i)
                             ? hex::byteValue(static_cast<unsigned char>(text[i + 1]),
                                              static_cast<unsigned char>(text[i + 2]))
                             : -1;
        if (byte < 0) {
            if (strict) {
                return std::nullopt;
            }
            // Lenient mode keeps the "%" and moves on one byte, so "100%" and "%4G" come back
            // unchanged.
            out.push_back('%');
            continue;
        }
        out.push_back(static_cast<char>(byte));
        // Skips the two hex digits the escape used.
        i += 2;
    }
    return out;
}

} // namespace

std::optional<std::string> decodeStrict(std::string_view text) {
    return decode(text, true);
}

std::string decodeLenient(std::string_view text) {
    // With strict set to false, decode has no path that returns nothing, so this dereference
    // always has a value.
    return *decode(text, false);
}

std::string encode(std::string_view bytes, const std::function<bool(unsigned char)>& keep) {
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

bool isEscapeAt(std::string_view text, size_t i) {
    // Testing i + 2 < size first keeps both digit reads inside the text; a "%" in one of the last
    // two positions is never an escape.
    return i + 2 < text.size() && text[i] == '%' &&
           hex::isDigit(static_cast<unsigned char>(text[i + 1])) &&
           hex::isDigit(static_cast<unsigned char>(text[i + 2]));
}

void appendEscaped(std::string& out, unsigned char byte) {
    out.push_back('%');
    hex::appendByte(out, byte, hex::Case::upper);
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace qp::percent
