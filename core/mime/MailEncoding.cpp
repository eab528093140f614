#include "mime/MailEncoding.hpp"

#include "mime/CharsetConverter.hpp"
#include "mime/MIMELimits.hpp"
#include "util/Base64.hpp"
#include "util/Graphemes.hpp"
#include "util/Hex.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <array>
#include <cstdint>
#include <utility>

namespace qp::MailEncoding {

namespace {

constexpr std::string_view windows1252 = "windows-1252";

// The charset names mail actually carries, checked before ICU's alias table.
struct CharsetName {
    std::string_view name;
    std::string_view converter;
};
constexpr std::array<CharsetName, 25> knownCharsets{{
    {"utf-8", "UTF-8"},
    {"utf8", "UTF-8"},
    {"us-ascii", "UTF-8"},
    {"ascii", "UTF-8"},
    {"iso-8859-1", "ISO-8859-1"},
    {"latin1", "ISO-8859-1"},
    {"iso8859-1", "ISO-8859-1"},
    {"iso-8859-2", "ISO-8859-2"},
    {"latin2", "ISO-8859-2"},
    {"windows-1252", windows1252},
    {"cp1252", windows1252},
    {"windows-1250", "windows-1250"},
    {"cp1250", "windows-1250"},
    {"windows-1251", "windows-1251"},
    {"cp1251", "windows-1251"},
    {"windows-1253", "windows-1253"},
    {"windows-1254", "windows-1254"},
    {"utf-16", "UTF-16"},
    {"utf-16le", "UTF-16LE"},
    {"utf-16be", "UTF-16BE"},
    {"iso-2022-jp", "ISO-2022-JP"},
    {"shift_jis", "Shift_JIS"},
    {"shift-jis", "Shift_JIS"},
    {"sjis", "Shift_JIS"},
    {"euc-jp", "EUC-JP"},
}};

constexpr std::array<std::int8_t, 256> makeBase64Table() {
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<std::int8_t, 256> table{};
    for (auto& value : table) {
        value = -1;
    }
    for (size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    }
    return table;
}
constexpr auto base64Table = makeBase64Table();

bool isFoldingWhitespace(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<std::string> decodeBase64URL(std::string_view text) {
    std::string standard(text);
    for (char& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        }
    }
    while (standard.size() % 4 != 0) {
        standard.push_back('=');
    }
    return base64::decode(standard);
}

std::string base64URL(std::string_view bytes) {
    std::string text = base64::encode(bytes);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '+') {
            out.push_back('-');
        } else if (c == '/') {
            out.push_back('_');
        } else if (c != '=') {
            out.push_back(c);
        }
    }
    return out;
}

std::string sanitizeHeaderValue(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x80 are whole scalars in UTF-8, so this never touches
        // part of a multi-byte character.
        if (byte < 32 || byte == 127) {
            c = ' ';
        }
    }
    return out;
}

bool containsNonASCII(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return true;
        }
    }
    return false;
}

TextEncoding stringEncoding(std::optional<std::string_view> charset) {
    if (!charset) {
        return TextEncoding::utf8();
    }
    std::string name = text::lowercased(*charset);
    const size_t first = name.find_first_not_of("\" ");
    if (first == std::string::npos) {
        return TextEncoding::utf8();
    }
    name = name.substr(first, name.find_last_not_of("\" ") - first + 1);
    for (const auto& known : knownCharsets) {
        if (known.name == name) {
            return {std::string(known.converter)};
        }
    }
    if (auto converter = charset::converterForIANAName(name)) {
        return {std::move(*converter)};
    }
    return TextEncoding::utf8();
}

namespace {

// The fallbacks after the charset's own encoding: UTF-8 when the charset was
// another, then Windows-1252, then UTF-8 with replacement characters.
std::string decodeWithFallbacks(std::string_view bytes, const TextEncoding& encoding) {
    if (!encoding.isUtf8()) {
        if (auto decoded = charset::decodeStrict(bytes, encoding.converterName)) {
            return std::move(*decoded);
        }
        if (utf8::isValid(bytes)) {
            return std::string(bytes);
        }
    }
    if (auto decoded = charset::decodeStrict(bytes, std::string(windows1252))) {
        return std::move(*decoded);
    }
    return utf8::decodeLossy(bytes);
}

} // namespace

std::string decodeText(std::string_view bytes, std::optional<std::string_view> charset) {
    const TextEncoding encoding = stringEncoding(charset);
    if (encoding.isUtf8() && utf8::isValid(bytes)) {
        return std::string(bytes);
    }
    return decodeWithFallbacks(bytes, encoding);
}

std::string decodeOwnedText(std::string&& bytes, std::optional<std::string_view> charset) {
    const TextEncoding encoding = stringEncoding(charset);
    if (encoding.isUtf8() && utf8::isValid(bytes)) {
        return std::move(bytes);
    }
    return decodeWithFallbacks(bytes, encoding);
}

std::string decodeBase64(std::string_view text) {
    std::string out(text.size() / 4 * 3 + 3, '\0');
    char* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    std::uint32_t accumulator = 0;
    int pending = 0;
    while (p < end) {
        if (pending == 0) {
            // Whole groups of four alphabet characters, the bulk of any body
            // between its line breaks.
            while (end - p >= 4) {
                const int a = base64Table[p[0]];
                const int b = base64Table[p[1]];
                const int c = base64Table[p[2]];
                const int d = base64Table[p[3]];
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
        const std::int8_t value = base64Table[*p++];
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
    case 2:
        *o++ = static_cast<char>(accumulator >> 4 & 0xFF);
        break;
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

std::string decodeQuotedPrintable(std::string_view bytes, bool headerMode) {
    std::string out;
    out.reserve(bytes.size());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Copy the run up to the next byte that needs a look.
        const size_t special = headerMode ? bytes.find_first_of("=_", i) : bytes.find('=', i);
        const size_t runEnd = special == std::string_view::npos ? n : special;
        out.append(bytes.data() + i, runEnd - i);
        i = runEnd;
        if (i == n) {
            break;
        }
        if (bytes[i] == '_') {
            out.push_back(' ');
            ++i;
            continue;
        }
        if (i + 1 < n && bytes[i + 1] == '\n') {
            i += 2;
            continue;
        }
        if (i + 2 < n) {
            const auto first = static_cast<unsigned char>(bytes[i + 1]);
            const auto second = static_cast<unsigned char>(bytes[i + 2]);
            if (first == '\r' && second == '\n') {
                i += 3;
                continue;
            }
            const int high = hex::digitValue(first);
            const int low = hex::digitValue(second);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high << 4 | low));
                i += 3;
                continue;
            }
        }
        out.push_back('=');
        ++i;
    }
    return out;
}

std::string decodeTransfer(std::string_view bytes, std::optional<std::string_view> encoding) {
    if (!encoding) {
        return std::string(bytes);
    }
    const std::string name = text::asciiLowercased(text::trimSpacesAndTabs(*encoding));
    if (name == "base64") {
        return decodeBase64(bytes);
    }
    if (name == "quoted-printable") {
        return decodeQuotedPrintable(bytes, false);
    }
    return std::string(bytes);
}

std::string encodeBase64Lines(std::string_view bytes) {
    const std::string text = base64::encode(bytes);
    const size_t lineLength = mime_limits::base64LineLength;
    std::string out;
    out.reserve(text.size() + text.size() / lineLength * 2);
    for (size_t start = 0; start < text.size(); start += lineLength) {
        if (start > 0) {
            out += "\r\n";
        }
        out.append(text, start, lineLength);
    }
    return out;
}

std::string decodeHeaderValue(std::string_view value) {
    if (value.find("=?") == std::string_view::npos) {
        return std::string(value);
    }
    if (value.size() > mime_limits::maxHeaderValueLength) {
        value = value.substr(0, text::prefixOfCharacters(value, mime_limits::maxHeaderValueLength));
    }
    std::string out;
    out.reserve(value.size());
    std::string_view rest = value;
    bool afterWord = false;
    while (true) {
        const size_t start = rest.find("=?");
        if (start == std::string_view::npos) {
            out.append(rest);
            return out;
        }
        const std::string_view gap = rest.substr(0, start);
        // Only white space between two encoded words is dropped, and only when
        // the next word decodes; otherwise it is written back.
        const bool holdGap = afterWord && isFoldingWhitespace(gap);
        if (!holdGap) {
            out.append(gap);
        }
        const std::string_view word = rest.substr(start);
        const std::string_view inner = word.substr(2);
        const size_t firstMark = inner.find('?');
        const size_t secondMark =
            firstMark == std::string_view::npos ? firstMark : inner.find('?', firstMark + 1);
        const size_t end =
            secondMark == std::string_view::npos ? secondMark : inner.find("?=", secondMark + 1);
        if (end == std::string_view::npos) {
            if (holdGap) {
                out.append(gap);
            }
            out.append(word);
            return out;
        }
        std::string_view charsetName = inner.substr(0, firstMark);
        // RFC 2231 section 5: "charset*language".
        charsetName = charsetName.substr(0, charsetName.find('*'));
        const std::string_view letter = inner.substr(firstMark + 1, secondMark - firstMark - 1);
        const std::string_view encoded = inner.substr(secondMark + 1, end - secondMark - 1);
        rest = inner.substr(end + 2);
        if (letter == "B" || letter == "b") {
            out += decodeText(decodeBase64(encoded), charsetName);
            afterWord = true;
        } else if (letter == "Q" || letter == "q") {
            out += decodeText(decodeQuotedPrintable(encoded, true), charsetName);
            afterWord = true;
        } else {
            if (holdGap) {
                out.append(gap);
            }
            out.append(word.substr(0, end + 4));
            afterWord = false;
        }
    }
}

std::string encodeHeaderValue(std::string_view text) {
    if (!containsNonASCII(text)) {
        return std::string(text);
    }
    // Base64 comes in groups of four characters for three bytes, so a word
    // whose base64 stays within the limit holds at most this many bytes.
    constexpr size_t maxChunkBytes = (mime_limits::maxEncodedWordBase64Length / 4) * 3;
    std::string out;
    size_t chunkStart = 0;
    size_t chunkEnd = 0;
    auto flush = [&] {
        if (!out.empty()) {
            out += "\r\n ";
        }
        out += "=?UTF-8?B?";
        out += base64::encode(text.substr(chunkStart, chunkEnd - chunkStart));
        out += "?=";
        chunkStart = chunkEnd;
    };
    for (size_t end : text::graphemeEnds(text)) {
        if (end - chunkStart > maxChunkBytes && chunkEnd > chunkStart) {
            flush();
        }
        chunkEnd = end;
    }
    if (chunkEnd > chunkStart) {
        flush();
    }
    return out;
}

} // namespace qp::MailEncoding
