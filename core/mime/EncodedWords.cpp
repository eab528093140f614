#include "mime/EncodedWords.hpp"

#include "mime/CharsetFallback.hpp"
#include "mime/MIMELimits.hpp"
#include "mime/TransferEncoding.hpp"
#include "util/AsciiText.hpp"
#include "util/Base64.hpp"
#include "util/Graphemes.hpp"

#include <unicode/utf8.h>
#include <vector>

namespace qp::MailEncoding {

namespace {

bool isFoldingWhitespace(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

// Byte offsets where the code points of `text` end.
std::vector<size_t> codePointEnds(std::string_view text) {
    std::vector<size_t> ends;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        (void)c;
        ends.push_back(static_cast<size_t>(i));
    }
    return ends;
}

} // namespace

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
            out += decodeText(base64::decodeLenient(encoded), charsetName);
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
    if (text::isASCII(text)) {
        return std::string(text);
    }
    return encodeAsWords(text);
}

std::string encodeAsWords(std::string_view text) {
    // Base64 comes in groups of four characters for three bytes, so a word
    // whose base64 stays within the limit holds at most this many bytes.
    constexpr size_t maxChunkBytes = (mime_limits::maxEncodedWordBase64Length / 4) * 3;
    // "=?UTF-8?B?" and "?=" around the base64 of the longest character kept
    // whole in one word.
    constexpr size_t wordFrameLength = 12;
    constexpr size_t maxWholeCharacterBytes =
        (mime_limits::maxEncodedWordLength - wordFrameLength) / 4 * 3;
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
        if (end - chunkStart > maxWholeCharacterBytes) {
            // One character longer than any word may be (a base letter under
            // hundreds of combining marks): readers join adjacent words, so it
            // is split between its code points rather than overflow the line.
            const size_t clusterStart = chunkStart;
            for (size_t pointEnd : codePointEnds(text.substr(clusterStart, end - clusterStart))) {
                if (clusterStart + pointEnd - chunkStart > maxChunkBytes) {
                    flush();
                }
                chunkEnd = clusterStart + pointEnd;
            }
        }
        chunkEnd = end;
    }
    if (chunkEnd > chunkStart) {
        flush();
    }
    return out;
}

} // namespace qp::MailEncoding
