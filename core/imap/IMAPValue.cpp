/*
 * Reads one IMAP value from a cursor as an atom, string, list or NIL, and turns a value into text,
 * an integer or its raw bytes. IMAPValueParser::parse reports failure by returning a message and
 * never throws. IMAPValue::parse wraps it and throws that message. Lists call the parser again
 * with depth + 1. Each list item adds to cursor.valueCount, which is shared by the whole response,
 * so one limit covers every nesting level.
 */
#include "imap/IMAPValue.hpp"

#include "imap/IMAPLimits.hpp"
#include "model/MailError.hpp"
#include "util/Utf8.hpp"

#include <limits>

namespace qp {

namespace {

bool isSpace(char byte) {
    return byte == ' ' || byte == '\r' || byte == '\n';
}

// Matches NIL in any letter case by comparing each byte, without building an upper-case copy.
bool equalsNIL(std::string_view text) {
    return text.size() == 3 && (text[0] == 'N' || text[0] == 'n') &&
           (text[1] == 'I' || text[1] == 'i') && (text[2] == 'L' || text[2] == 'l');
}

// This is the same text that IMAPResponse::parse throws when the top-level values pass the limit,
// so both cases report the same message.
constexpr const char* tooMany = "Server response too large.";

} // namespace

std::optional<std::string> IMAPValue::text() const {
    switch (kind_) {
    case Kind::atom:
        return bytes_;
    case Kind::string:
        // A string's bytes can be any bytes, since literals are copied raw. An atom was already
        // decoded when it was parsed.
        return utf8::decodeLossy(bytes_);
    default:
        return std::nullopt;
    }
}

std::optional<std::int64_t> IMAPValue::integer() const {
    if (kind_ != Kind::atom && kind_ != Kind::string) {
        return std::nullopt;
    }
    std::string_view digits = bytes_;
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    // Accumulated negatively so that the smallest value fits.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (const char byte : digits) {
        if (byte < '0' || byte > '9') {
            return std::nullopt;
        }
        const int digit = byte - '0';
        // Before each step, value * 10 - digit must stay at or above lowest. Integer division
        // rounds toward zero, which is the ceiling for negative numbers, so this test is exact.
        // For example, "-9223372036854775808" lands exactly on lowest. The same digits without a
        // sign are refused below, because lowest has no positive counterpart.
        if (value < (lowest + digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest) {
            return std::nullopt;
        }
        value = -value;
    }
    return value;
}

std::optional<std::string> IMAPValue::data() const {
    if (kind_ == Kind::atom || kind_ == Kind::string) {
        return bytes_;
    }
    return std::nullopt;
}

IMAPValue IMAPValue::parse(Cursor& cursor, int depth) {
    IMAPValue value;
    if (const char* failure = IMAPValueParser::parse(cursor, depth, value)) {
        throw MailError::protocolError(failure);
    }
    return value;
}

const char* IMAPValueParser::parse(IMAPValue::Cursor& cursor, int depth, IMAPValue& out) {
    // The depth test comes first, so input like "((((…" fails with a message once it passes
    // maxDepth.
    if (depth > IMAPLimits::maxDepth) {
        return "Server response nested too deeply.";
    }
    if (cursor.atEnd()) {
        return "Unexpected end of response.";
    }
    const std::string_view bytes = cursor.bytes;
    std::size_t& at = cursor.position;
    const char first = bytes[at];

    if (first == '"') {
        ++at;
        std::string collected;
        while (at < bytes.size()) {
            const char byte = bytes[at];
            if (byte == '"') {
                ++at;
                out = IMAPValue::string(std::move(collected));
                return nullptr;
            }
            // A backslash takes the next byte whatever that byte is. A backslash that is the last
            // byte is kept as a plain byte, and the string then counts as unterminated.
            if (byte == '\\' && at + 1 < bytes.size()) {
                collected += bytes[at + 1];
                at += 2;
                continue;
            }
            collected += byte;
            ++at;
        }
        return "Unterminated string.";
    }

    if (first == '(') {
        ++at;
        std::vector<IMAPValue> items;
        for (;;) {
            while (at < bytes.size() && isSpace(bytes[at])) {
                ++at;
            }
            if (at >= bytes.size()) {
                return "Unterminated list.";
            }
            if (bytes[at] == ')') {
                ++at;
                out = IMAPValue::list(std::move(items));
                return nullptr;
            }
            IMAPValue item;
            if (const char* failure = parse(cursor, depth + 1, item)) {
                return failure;
            }
            // Every item in every nested list counts toward the total for the whole response. Many
            // small lists therefore reach the same limit as one large list.
            if (++cursor.valueCount > IMAPLimits::maxValues) {
                return tooMany;
            }
            items.push_back(std::move(item));
        }
    }

    if (first == '{') {
        ++at;
        std::size_t length = 0;
        // The length is checked after each digit, so a long run of digits is refused long before
        // size_t could wrap.
        while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
            length = length * 10 + static_cast<std::size_t>(bytes[at] - '0');
            if (length > IMAPLimits::maxResponseBytes) {
                return "Literal too large.";
            }
            ++at;
        }
        // Accepts the "{5+}" form as well as "{5}".
        if (at < bytes.size() && bytes[at] == '+') {
            ++at;
        }
        if (at >= bytes.size() || bytes[at] != '}') {
            return "Bad literal.";
        }
        ++at;
        // CR and LF after the brace are each optional. The literal's bytes start right after
        // whichever of them are present.
        if (at < bytes.size() && bytes[at] == '\r') {
            ++at;
        }
        if (at < bytes.size() && bytes[at] == '\n') {
            ++at;
        }
        // The test subtracts instead of adding, so at + length is never formed and cannot
        // overflow.
        if (bytes.size() - at < length) {
            return "Truncated literal.";
        }
        out = IMAPValue::string(std::string(bytes.substr(at, length)));
        at += length;
        return nullptr;
    }

    // An atom: brackets hold spaces and parentheses ("BODY[HEADER.FIELDS (A B)]").
    const std::size_t start = at;
    std::size_t end = at;
    // Counts open brackets, so "BODY[HEADER.FIELDS (A B)]" stays one atom. A ']' with no open
    // bracket is kept as a plain byte. A '[' that is never closed makes the atom run to the end of
    // the bytes.
    int brackets = 0;
    while (end < bytes.size()) {
        const char byte = bytes[end];
        if (brackets == 0 && (isSpace(byte) || byte == '(' || byte == ')')) {
            break;
        }
        if (byte == '[') {
            ++brackets;
        } else if (byte == ']' && brackets > 0) {
            --brackets;
        }
        ++end;
    }
    // Nothing was read: the cursor is on a ')' that closes no list, or on a space.
    if (end == start) {
        return "Unexpected character in response.";
    }
    at = end;
    std::string text = utf8::decodeLossy(bytes.substr(start, end - start));
    // Only atoms are tested for NIL, so a quoted "NIL" stays a string.
    out = equalsNIL(text) ? IMAPValue::nil() : IMAPValue::atom(std::move(text));
    return nullptr;
}

} // namespace qp
