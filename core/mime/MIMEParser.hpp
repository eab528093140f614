#pragma once

#include "mime/MIMEHeaders.hpp"
#include "mime/ParsedMessage.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace qp {

// Reads the raw bytes of one RFC 5322 message into a ParsedMessage: header
// fields, plain-text and HTML bodies, attachments. Never fails: what cannot be
// read is dropped or left as raw text. At most mime_limits::maxParts parts,
// nested at most mime_limits::maxDepth levels, are read. Part bodies stay
// views into the input until they are decoded.
struct MIMEParser {
    struct Split {
        MIMEHeaders headers;
        std::string_view body; // a view into the bytes that were split
    };

    static ParsedMessage parse(std::string_view data);

    // The header fields and the body after the first empty line. A header
    // block in invalid UTF-8 reads as Windows-1252.
    static Split splitHeaders(std::string_view data);

    struct Multipart {
        // The parts between the delimiter lines (views into the body);
        // preamble and epilogue are dropped.
        std::vector<std::string_view> parts;
        // Whether any line of the body is a delimiter line.
        bool hasDelimiter = false;
        // Body bytes compared against the delimiter: the scan looks at each
        // line's start once, so this never exceeds the body's size however
        // long the boundary is.
        size_t bytesCompared = 0;
    };

    // Splits a multipart body at the delimiter lines of `boundary`, reading
    // the body once, line by line.
    static Multipart splitMultipart(std::string_view body, std::string_view boundary);

    // Walks one part at `depth` (0 for the message), filling `message`;
    // `counter` counts every part met, also those skipped for the limits.
    static void walk(const MIMEHeaders& headers, std::string_view body, int depth,
                     ParsedMessage& message, int& counter);

    // A name that is safe to save a file under: no path separators, controls
    // or invisible direction marks, no leading or trailing dots or blanks,
    // never empty, at most mime_limits::maxFilenameCharacters characters and
    // mime_limits::maxFilenameBytes bytes.
    static std::string sanitizeFilename(std::string_view name);

    // The scalars of `text` without the invisible ones (zero-width and
    // direction marks, BOM) that can disguise a file name.
    static std::u32string stripInvisibleScalars(std::string_view text);
};

} // namespace qp
