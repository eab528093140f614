#include "mime/AddressParser.hpp"

#include "mime/MailEncoding.hpp"
#include "util/UnicodeText.hpp"

#include <string>

namespace qp::AddressParser {

namespace {

// The structure of a field is read from `mask`, the text from `raw`; both have
// the same length. Outside encoded words they are the same bytes.
struct Field {
    std::string_view raw;
    std::string_view mask;

    Field sub(size_t pos, size_t count = std::string_view::npos) const {
        return {raw.substr(pos, count), mask.substr(pos, count)};
    }
};

// Offsets of `text` without leading and trailing white space and line breaks.
std::pair<size_t, size_t> trimmedRange(std::string_view text) {
    // The trimming helper returns a copy; a non-space sentinel on one side
    // leaves that side untouched, which gives each end's offset.
    const std::string withTail = text::trimWhitespaceAndNewlines(std::string(text) + "x");
    const size_t start = text.size() + 1 - withTail.size();
    if (start >= text.size()) {
        return {text.size(), text.size()};
    }
    const std::string withHead = text::trimWhitespaceAndNewlines("x" + std::string(text));
    const size_t end = withHead.size() - 1;
    return {start, end};
}

std::string unquoteName(std::string name) {
    if (name.size() < 2 || name.front() != '"' || name.back() != '"') {
        return name;
    }
    std::string out;
    const std::string_view inner = std::string_view(name).substr(1, name.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
        // A quoted pair of a quote or a backslash (RFC 5322 3.2.4) stands for
        // the second character: that is how names holding them are written,
        // ours included. Any other backslash stays, since names such as
        // "DOMAIN\user" are commonly written without escaping.
        if (inner[i] == '\\' && i + 1 < inner.size() &&
            (inner[i + 1] == '"' || inner[i + 1] == '\\')) {
            ++i;
        }
        out.push_back(inner[i]);
    }
    return out;
}

std::optional<EmailAddress> parseOneField(Field field) {
    const auto [start, end] = trimmedRange(field.raw);
    if (start == end) {
        return std::nullopt;
    }
    const Field f = field.sub(start, end - start);
    const size_t lt = f.mask.rfind('<');
    const size_t gt = f.mask.rfind('>');
    if (lt != std::string_view::npos && gt != std::string_view::npos && gt > lt) {
        std::string name = unquoteName(text::trimSpacesAndTabs(f.raw.substr(0, lt)));
        return EmailAddress(std::move(name), std::string(f.raw.substr(lt + 1, gt - lt - 1)));
    }
    const size_t open = f.mask.find('(');
    const size_t close = f.mask.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
        return EmailAddress(std::string(f.raw.substr(open + 1, close - open - 1)),
                            text::trimSpacesAndTabs(f.raw.substr(0, open)));
    }
    if (f.mask.find('@') != std::string_view::npos) {
        return EmailAddress(std::nullopt, std::string(f.raw));
    }
    return std::nullopt;
}

std::vector<Field> splitField(Field field) {
    std::vector<Field> pieces;
    bool quoted = false;
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i < field.mask.size(); ++i) {
        const char c = field.mask[i];
        if (quoted && c == '\\') {
            // Inside quotes a backslash escapes the next character, so an
            // escaped quote neither ends the quoted name nor lets a comma in
            // it split the list.
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == '<') {
            ++depth;
        } else if (!quoted && c == '>') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (!quoted && depth == 0 && c == ',') {
            pieces.push_back(field.sub(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(field.sub(start));
    return pieces;
}

// Hides the characters that carry address structure inside every encoded word
// that the header decoder would turn into text (the same "=?cs?e?text?="
// reading, encodings B and Q), so they only ever count as name text.
std::string encodedWordMask(std::string_view raw) {
    std::string mask(raw);
    size_t pos = 0;
    while ((pos = raw.find("=?", pos)) != std::string_view::npos) {
        const size_t q1 = raw.find('?', pos + 2);
        const size_t q2 = q1 == std::string_view::npos ? q1 : raw.find('?', q1 + 1);
        const size_t close = q2 == std::string_view::npos ? q2 : raw.find("?=", q2 + 1);
        if (close == std::string_view::npos) {
            // The decoder stops at a malformed word and decodes nothing after it.
            break;
        }
        const std::string_view encoding = raw.substr(q1 + 1, q2 - q1 - 1);
        const bool decoded =
            encoding == "B" || encoding == "b" || encoding == "Q" || encoding == "q";
        const size_t end = close + 2;
        if (decoded) {
            for (size_t i = pos + 2; i < close; ++i) {
                switch (mask[i]) {
                case '<':
                case '>':
                case '(':
                case ')':
                case ',':
                case '"':
                case '@':
                    mask[i] = '_';
                    break;
                default:
                    break;
                }
            }
        }
        pos = end;
    }
    return mask;
}

} // namespace

std::optional<EmailAddress> parseOne(std::string_view text) {
    return parseOneField({text, text});
}

std::vector<EmailAddress> parseList(std::string_view text) {
    std::vector<EmailAddress> result;
    for (const Field& piece : splitField({text, text})) {
        if (auto address = parseOneField(piece)) {
            result.push_back(std::move(*address));
        }
    }
    return result;
}

std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> result;
    for (const Field& piece : splitField({text, text})) {
        const auto [start, end] = trimmedRange(piece.raw);
        if (start < end) {
            result.emplace_back(piece.raw.substr(start, end - start));
        }
    }
    return result;
}

std::vector<EmailAddress> parseHeader(std::string_view rawValue) {
    const std::string mask = encodedWordMask(rawValue);
    std::vector<EmailAddress> result;
    for (const Field& piece : splitField({rawValue, mask})) {
        if (auto address = parseOneField(piece)) {
            if (address->name) {
                address = EmailAddress(MailEncoding::decodeHeaderValue(*address->name),
                                       std::move(address->address));
            }
            result.push_back(std::move(*address));
        }
    }
    return result;
}

} // namespace qp::AddressParser
