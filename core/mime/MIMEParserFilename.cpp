#include "mime/MIMELimits.hpp"
#include "mime/MIMEParser.hpp"
#include "util/Graphemes.hpp"
#include "util/Utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qp {

namespace {

// Zero-width characters, bidirectional embeddings, overrides and isolates, the
// BOM and the Arabic letter mark: they can make "invoice\u202Efdp.exe" look
// like a PDF.
bool isInvisible(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF || c == 0x061C;
}

bool isTrimmed(char32_t c) {
    return c == '.' || c == ' ' || c == '\t' || u_isblank(static_cast<UChar32>(c));
}

} // namespace

std::u32string MIMEParser::stripInvisibleScalars(std::string_view text) {
    std::u32string scalars;
    scalars.reserve(text.size());
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        const char32_t scalar = c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
        if (!isInvisible(scalar)) {
            scalars.push_back(scalar);
        }
    }
    return scalars;
}

std::string MIMEParser::sanitizeFilename(std::string_view name) {
    std::u32string scalars = stripInvisibleScalars(name);
    for (char32_t& c : scalars) {
        const auto type = u_charType(static_cast<UChar32>(c));
        if (c == '/' || c == '\\' || c == ':' || type == U_CONTROL_CHAR || type == U_FORMAT_CHAR) {
            c = '_';
        }
    }
    size_t start = 0;
    size_t end = scalars.size();
    while (start < end && isTrimmed(scalars[start])) {
        ++start;
    }
    while (end > start && isTrimmed(scalars[end - 1])) {
        --end;
    }
    if (start == end) {
        return "attachment";
    }
    std::string text;
    text.reserve(end - start);
    for (size_t i = start; i < end; ++i) {
        utf8::append(text, scalars[i]);
    }
    // Cut at whole characters: at most the character cap, and within the byte
    // limit of file names on Linux, so saving under this name cannot fail for
    // its length.
    size_t keep = 0;
    for (size_t characterEnd : text::graphemeEnds(text, mime_limits::maxFilenameCharacters)) {
        if (characterEnd > mime_limits::maxFilenameBytes) {
            break;
        }
        keep = characterEnd;
    }
    if (keep == 0) {
        // A single character longer than the byte limit (a base letter with
        // hundreds of combining marks): keep whole scalars instead.
        const auto* s = reinterpret_cast<const uint8_t*>(text.data());
        const auto length = static_cast<int32_t>(text.size());
        int32_t i = 0;
        while (i < length) {
            int32_t next = i;
            U8_FWD_1(s, next, length);
            if (static_cast<size_t>(next) > mime_limits::maxFilenameBytes) {
                break;
            }
            i = next;
        }
        keep = static_cast<size_t>(i);
    }
    text.resize(keep);
    return text;
}

} // namespace qp
