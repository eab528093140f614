/*
 * HTML-escapes text by copying each run of ordinary bytes in one append and replacing each of the
 * five special characters with its entity.
 */
#include "util/HTMLEscape.hpp"

#include <array>

namespace qp::html {

namespace {

// Indexed by unsigned byte value; every byte of a multi-byte UTF-8 sequence is 0x80 or above and
// so passes through unchanged.
constexpr std::array<bool, 256> escapedBytes = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {'&', '<', '>', '"', '\''}) {
        table[c] = true;
    }
    return table;
}();

} // namespace

void appendEscaped(std::string& out, std::string_view text) {
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!escapedBytes[static_cast<unsigned char>(c)]) {
            continue;
        }
        out.append(text, start, i - start);
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += "&#39;";
            break;
        }
        start = i + 1;
    }
    // Copies the run after the last special byte, which is the whole text when nothing needed
    // escaping.
    out.append(text.substr(start));
}

std::string escape(std::string_view text) {
    std::string out;
    // Reserves an eighth extra, e.g. 72 bytes for 64, as room for a few entities.
    out.reserve(text.size() + text.size() / 8);
    appendEscaped(out, text);
    return out;
}

} // namespace qp::html
