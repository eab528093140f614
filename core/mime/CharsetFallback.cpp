/*
 * Maps a MIME charset label to an ICU converter name and decodes bytes into UTF-8 text.
 * stringEncoding lower-cases the label and strips quotes and spaces from its ends. It then tries
 * the table of common mail names, then charset::converterForName, and settles on UTF-8 when both
 * miss. decodeText and decodeOwnedText return valid UTF-8 unchanged when the encoding is UTF-8;
 * any other case runs decodeWithFallbacks.
 */
#include "mime/CharsetFallback.hpp"

#include "mime/CharsetConverter.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <array>
#include <utility>

namespace qp::MailEncoding {

namespace {

constexpr std::string_view windows1252 = "windows-1252";

// The charset names mail actually carries, checked before ICU's alias table.
struct CharsetName {
    std::string_view name;
    std::string_view converter;
};
// Names are matched exactly after trimming and lower-casing, so each entry is spelled in lower
// case. Several labels may map to one converter.
constexpr std::array<CharsetName, 26> knownCharsets{{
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
    // Java's name for GBK, which senders built on Java write and ICU's alias
    // table lacks.
    {"x-gbk", "GBK"},
}};

// The fallbacks after the charset's own encoding: UTF-8 when the charset was
// another, then Windows-1252, then UTF-8 with replacement characters.
std::string decodeWithFallbacks(std::string_view bytes, const TextEncoding& encoding) {
    // Reached with a UTF-8 encoding only when the bytes already failed validation, so both UTF-8
    // attempts are skipped and Windows-1252 comes next.
    if (!encoding.isUtf8()) {
        if (auto decoded = charset::decodeStrict(bytes, encoding.converterName)) {
            return std::move(*decoded);
        }
        // Bytes labelled with another charset that fail it strictly but are valid UTF-8 are kept
        // as they are.
        if (utf8::isValid(bytes)) {
            return std::string(bytes);
        }
    }
    // When even this strict decode fails, the last step replaces each ill-formed sequence instead
    // of failing.
    if (auto decoded = charset::decodeStrict(bytes, std::string(windows1252))) {
        return std::move(*decoded);
    }
    return utf8::decodeLossy(bytes);
}

} // namespace

TextEncoding stringEncoding(std::optional<std::string_view> charset) {
    if (!charset) {
        return TextEncoding::utf8();
    }
    std::string name = text::lowercased(*charset);
    const size_t first = name.find_first_not_of("\" ");
    if (first == std::string::npos) {
        return TextEncoding::utf8();
    }
    // Only quotes and spaces go, and only from the ends. For "UTF-8" in quotes followed by a
    // space, the first kept index is 1 and the last 5, so the five bytes utf-8 remain. Tabs are
    // not stripped, and a label of nothing but quotes and spaces finds no first position and gives
    // UTF-8.
    name = name.substr(first, name.find_last_not_of("\" ") - first + 1);
    for (const auto& known : knownCharsets) {
        if (known.name == name) {
            return {std::string(known.converter)};
        }
    }
    // A hit in the table skips this lookup; a name it does not know either falls back to UTF-8
    // below.
    if (auto converter = charset::converterForName(name)) {
        return {std::move(*converter)};
    }
    return TextEncoding::utf8();
}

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
        // The caller's buffer is returned as it is, without a copy.
        return std::move(bytes);
    }
    return decodeWithFallbacks(bytes, encoding);
}

} // namespace qp::MailEncoding
