/*
 * Converts bytes to and from base64 through one alphabet and a reverse table built from it at
 * compile time. The base64url pair wraps encode and decode, only swapping two characters and
 * dropping or restoring padding. The lenient decoder reads the same table but skips what it marks
 * invalid.
 */
#include "util/Base64.hpp"

#include <array>
#include <cstdint>

namespace qp::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte starts at -1, meaning outside the alphabet, and each alphabet character then gets its
// 6-bit index, so one lookup both validates and decodes.
constexpr std::array<std::int8_t, 256> makeDecodeTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) {
        v = -1;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}

constexpr auto decodeTable = makeDecodeTable();

} // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    // Four characters per started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = s[i] << 16 | s[i + 1] << 8 | s[i + 2];
        out.push_back(alphabet[v >> 18 & 63]);
        out.push_back(alphabet[v >> 12 & 63]);
        out.push_back(alphabet[v >> 6 & 63]);
        out.push_back(alphabet[v & 63]);
    }
    const size_t rest = bytes.size() - i;
    // One leftover byte fills 8 of 12 bits, so two characters and "=="; two leftover bytes fill 16
    // of 18 bits, so three characters and "=".
    if (rest == 1) {
        const std::uint32_t v = s[i] << 16;
        out.push_back(alphabet[v >> 18 & 63]);
        out.push_back(alphabet[v >> 12 & 63]);
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t v = s[i] << 16 | s[i + 1] << 8;
        out.push_back(alphabet[v >> 18 & 63]);
        out.push_back(alphabet[v >> 12 & 63]);
        out.push_back(alphabet[v >> 6 & 63]);
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    size_t padding = 0;
    // Padding is counted from the last two characters only; a third "=" reaches the table lookup
    // and is rejected.
    if (!text.empty() && text.back() == '=') {
        padding = (text.size() >= 2 && text[text.size() - 2] == '=') ? 2 : 1;
    }
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[i + k]);
            // Padding positions still shift in zero bits so the group reaches 24 bits, and the
            // bytes they stand for are left out below.
            if (last && k >= 4 - padding) {
                v <<= 6;
                continue;
            }
            const int d = decodeTable[c];
            if (d < 0) {
                return std::nullopt;
            }
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<char>(v >> 16 & 0xFF));
        if (!(last && padding == 2)) {
            out.push_back(static_cast<char>(v >> 8 & 0xFF));
        }
        if (!(last && padding >= 1)) {
            out.push_back(static_cast<char>(v & 0xFF));
        }
    }
    return out;
}

std::string encodeURL(std::string_view bytes) {
    std::string text = encode(bytes);
    std::erase(text, '=');
    for (char& c : text) {
        if (c == '+') {
            c = '-';
        } else if (c == '/') {
            c = '_';
        }
    }
    return text;
}

std::optional<std::string> decodeURL(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    // A length of 4k+1 cannot be base64: "abcde" becomes "abcde===", whose first "=" is read as
    // data and rejected.
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    return decode(standard);
}

std::string decodeLenient(std::string_view text) {
    // Four valid characters give three bytes and a trailing partial group at most two more, so
    // size / 4 * 3 + 3 always has room.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    std::uint32_t accumulator = 0;
    int pending = 0;
    while (p < end) {
        // The grouped loop runs only when nothing is pending, so the groups it reads stay aligned
        // with those already decoded.
        if (pending == 0) {
            // Whole groups of four alphabet characters, the bulk of any body
            // between its line breaks.
            while (end - p >= 4) {
                const int a = decodeTable[p[0]];
                const int b = decodeTable[p[1]];
                const int c = decodeTable[p[2]];
                const int d = decodeTable[p[3]];
                // Any -1 makes the OR negative, and the group is then taken one character at a
                // time below.
                if ((a | b | c | d) < 0) {
                    break;
                }
                const auto v = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6 | d);
                o[0] = static_cast<char>(v >> 16 & 0xFF);
                o[1] = static_cast<char>(v >> 8 & 0xFF);
                o[2] = static_cast<char>(v & 0xFF);
                o += 3;
                p += 4;
            }
            if (p == end) {
                break;
            }
        }
        // Characters outside the alphabet, "=" and line breaks among them, are dropped without
        // breaking the group being built.
        const std::int8_t value = decodeTable[*p++];
        if (value < 0) {
            continue;
        }
        accumulator = accumulator << 6 | static_cast<std::uint32_t>(value);
        if (++pending == 4) {
            o[0] = static_cast<char>(accumulator >> 16 & 0xFF);
            o[1] = static_cast<char>(accumulator >> 8 & 0xFF);
            o[2] = static_cast<char>(accumulator & 0xFF);
            o += 3;
            accumulator = 0;
            pending = 0;
        }
    }
    switch (pending) {
    case 1:
        // A single leftover character cannot hold a byte: the text is not base64.
        return std::string();
    // Two characters hold 12 bits; shifting right by 4 keeps the top 8 as one byte.
    case 2:
        *o++ = static_cast<char>(accumulator >> 4 & 0xFF);
        break;
    // Three characters hold 18 bits: bits 17 to 10 and 9 to 2 give two bytes, and the low two bits
    // are dropped.
    case 3:
        *o++ = static_cast<char>(accumulator >> 10 & 0xFF);
        *o++ = static_cast<char>(accumulator >> 2 & 0xFF);
        break;
    default:
        break;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return out;
}

} // namespace qp::base64
