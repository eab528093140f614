/*
 * Converts mailbox names between UTF-8 and IMAP's modified UTF-7 wire form. encode goes through
 * UTF-16 and copies printable ASCII as it is. It gathers every other code unit into a run, which
 * flush writes as base64 with ',' in place of '/' and no padding. decode finds each "&…-" section,
 * undoes those changes and turns the UTF-16BE bytes back into UTF-8. When any step fails, decode
 * copies the section unchanged.
 */
#include "imap/ModifiedUTF7.hpp"

#include "util/Base64.hpp"
#include "util/Utf8.hpp"

#include <optional>

namespace qp::ModifiedUTF7 {

namespace {

// Turns the pending run of UTF-16 code units into "&...-".
void flush(std::u16string& run, std::string& out) {
    if (run.empty()) {
        return;
    }
    std::string bytes;
    // Each code unit is written high byte first, which is the big-endian order the wire form
    // needs.
    bytes.reserve(run.size() * 2);
    for (const char16_t unit : run) {
        bytes += static_cast<char>(unit >> 8);
        bytes += static_cast<char>(unit & 0xFF);
    }
    out += '&';
    // Padding is dropped here; decode adds it back before decoding.
    for (const char c : base64::encode(bytes)) {
        if (c == '/') {
            out += ',';
        } else if (c != '=') {
            out += c;
        }
    }
    out += '-';
    run.clear();
}

// UTF-16BE bytes as UTF-8 text; nothing when the count is odd or a surrogate
// is unpaired.
std::optional<std::string> fromUTF16BE(std::string_view bytes) {
    if (bytes.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        char32_t unit =
            (static_cast<unsigned char>(bytes[i]) << 8) | static_cast<unsigned char>(bytes[i + 1]);
        // A low surrogate here has no high surrogate before it, so it is unpaired.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::nullopt;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= bytes.size()) {
                return std::nullopt;
            }
            const char32_t low = (static_cast<unsigned char>(bytes[i + 2]) << 8) |
                                 static_cast<unsigned char>(bytes[i + 3]);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        utf8::append(text, unit);
    }
    return text;
}

} // namespace

std::string encode(std::string_view name) {
    const std::u16string units = utf8::toUtf16(name);
    std::string out;
    std::u16string run;
    for (const char16_t unit : units) {
        // The pending run is flushed before each printable character so the output keeps its
        // order. For example, "Entwürfe" becomes "Entw&APw-rfe".
        if (unit >= 0x20 && unit <= 0x7E) {
            flush(run, out);
            if (unit == u'&') {
                out += "&-";
            } else {
                out += static_cast<char>(unit);
            }
        } else {
            run += unit;
        }
    }
    flush(run, out);
    return out;
}

std::string decode(std::string_view wire) {
    // A name without '&' has no encoded sections, so it is returned unchanged.
    if (wire.find('&') == std::string_view::npos) {
        return std::string(wire);
    }
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const auto amp = wire.find('&', at);
        if (amp == std::string_view::npos) {
            out += wire.substr(at);
            return out;
        }
        out += wire.substr(at, amp - at);
        const auto dash = wire.find('-', amp + 1);
        // An '&' with no '-' after it is copied as it is, together with everything that follows.
        if (dash == std::string_view::npos) {
            out += wire.substr(amp);
            return out;
        }
        const std::string_view run = wire.substr(amp + 1, dash - amp - 1);
        // "&-" is an escaped '&'.
        if (run.empty()) {
            out += '&';
        } else {
            std::string padded(run);
            for (char& c : padded) {
                if (c == ',') {
                    c = '/';
                }
            }
            // Adds back the '=' padding that encode removed, so the length becomes a multiple of
            // 4.
            while (padded.size() % 4 != 0) {
                padded += '=';
            }
            std::optional<std::string> text;
            if (const auto bytes = base64::decode(padded)) {
                text = fromUTF16BE(*bytes);
            }
            if (text) {
                out += *text;
            } else {
                out += '&';
                out += run;
                out += '-';
            }
        }
        at = dash + 1;
    }
}

} // namespace qp::ModifiedUTF7
