/*
 * Turns raw message bytes into a ParsedMessage. parse separates the top header block from the body
 * and hands both to walk. walk resolves each part's media type, recurses into the parts of a
 * multipart body and into an enclosed message/rfc822, and otherwise undoes the transfer encoding.
 * It then files the part as the text body, the HTML body or an attachment. A counter shared by
 * reference across all recursive calls, together with the depth, bounds the walk, and parts beyond
 * those bounds are dropped without notice.
 */
#include "mime/MIMEParser.hpp"

#include "mime/HeaderParameters.hpp"
#include "mime/MIMELimits.hpp"
#include "mime/MailEncoding.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <cstring>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qp {

namespace {

// Used when Content-Type is absent or is not a type/subtype pair.
constexpr std::string_view defaultContentType = "text/plain; charset=us-ascii";

bool isBlank(UChar32 c) {
    return c == ' ' || c == '\t' || (c >= 0x80 && u_isblank(c));
}

// Trims horizontal white space (tab and the Unicode space separators).
std::string_view trimBlanks(std::string_view text) {
    return text::trimmedSpacesAndTabsView(text);
}

bool startsWithBlank(std::string_view line) {
    if (line.empty()) {
        return false;
    }
    const auto first = static_cast<unsigned char>(line[0]);
    if (first < 0x80) {
        return first == ' ' || first == '\t';
    }
    const auto* s = reinterpret_cast<const uint8_t*>(line.data());
    const auto length = static_cast<int32_t>(line.size());
    int32_t i = 0;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    // An ill-formed first sequence yields a negative code point and does not count as blank.
    return c >= 0 && isBlank(c);
}

MIMEHeaders parseFields(std::string_view block) {
    // Header bytes go through the charset fallbacks first, so bytes in another charset still
    // become UTF-8 text by the Windows-1252 or lossy route.
    const std::string text = MailEncoding::decodeText(block, "utf-8");
    std::vector<MIMEHeaders::Field> fields;
    bool haveCurrent = false;
    MIMEHeaders::Field current;
    size_t position = 0;
    // The <= lets a last line without a newline be read. A trailing newline gives one empty line,
    // which is skipped.
    while (position <= text.size()) {
        size_t end = text.find('\n', position);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + position, end - position);
        position = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (startsWithBlank(line)) {
            // A continuation line before any field is dropped.
            if (haveCurrent) {
                // RFC 5322 unfolding: a folded value that began on the next
                // line gets no leading space.
                if (!current.value.empty()) {
                    // Subject: a followed by a tab-led b gives "a b"; an empty Subject: followed
                    // by b gives just "b".
                    current.value.push_back(' ');
                }
                current.value.append(trimBlanks(line));
            }
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            // The current field stays open, so a continuation line after this one still joins it.
            continue;
        }
        if (haveCurrent) {
            fields.push_back(std::move(current));
        }
        current = {std::string(trimBlanks(line.substr(0, colon))),
                   std::string(trimBlanks(line.substr(colon + 1)))};
        haveCurrent = true;
    }
    if (haveCurrent) {
        fields.push_back(std::move(current));
    }
    return MIMEHeaders(std::move(fields));
}

bool onlySpacesAndTabs(std::string_view text) {
    for (char c : text) {
        if (c != ' ' && c != '\t') {
            return false;
        }
    }
    return true;
}

std::optional<std::string_view> parameter(const HeaderParameters& parameters,
                                          const std::string& name) {
    if (auto found = parameters.params.find(name); found != parameters.params.end()) {
        // The view points into the parameters object and lasts only as long as it does.
        return std::string_view(found->second);
    }
    return std::nullopt;
}

void addAttachment(ParsedMessage& message, const MIMEHeaders& headers, std::string_view mediaType,
                   const std::optional<HeaderParameters>& disposition,
                   const std::optional<std::string_view>& name, std::string data) {
    MailAttachment attachment;
    // Ids and default names follow the number of attachments so far: the third attachment gets id
    // 2 and, when unnamed, attachment-3.
    attachment.id = static_cast<std::int64_t>(message.attachments.size());
    if (const std::string* contentID = headers.find("Content-ID")) {
        std::string_view id = trimBlanks(*contentID);
        if (id.size() >= 2 && id.front() == '<' && id.back() == '>') {
            id = id.substr(1, id.size() - 2);
        }
        attachment.contentID = std::string(id);
    }
    attachment.filename = MIMEParser::sanitizeFilename(
        name ? MailEncoding::decodeHeaderValue(*name)
             : "attachment-" + std::to_string(message.attachments.size() + 1));
    // Without a Content-Disposition, a part counts as inline exactly when it has a Content-ID.
    attachment.isInline =
        disposition ? disposition->value == "inline" : attachment.contentID.has_value();
    attachment.mimeType = std::string(mediaType);
    attachment.data = std::move(data);
    message.attachments.push_back(std::move(attachment));
}

} // namespace

ParsedMessage MIMEParser::parse(std::string_view data) {
    Split split = splitHeaders(data);
    ParsedMessage message;
    int counter = 0;
    walk(split.headers, split.body, 0, message, counter);
    // Moved only after walk, which reads the headers by reference.
    message.headers = std::move(split.headers);
    return message;
}

MIMEParser::Split MIMEParser::splitHeaders(std::string_view data) {
    const size_t n = data.size();
    if (n == 0) {
        return {};
    }
    // A leading empty line means there is no header block at all.
    if (data[0] == '\n') {
        return {MIMEHeaders(), data.substr(1)};
    }
    if (data[0] == '\r') {
        return {MIMEHeaders(), data.substr(n > 1 && data[1] == '\n' ? 2 : 1)};
    }
    size_t bodyStart = n;
    size_t blockEnd = n;
    const char* base = data.data();
    for (size_t i = 0; i + 1 < n;) {
        // Searches up to the last byte but one, so data[i + 1] is always in range. For A: b, CR
        // LF, CR LF, body, the newline at 5 is followed by CR LF, so the block ends at 5 and the
        // body starts at 8. The CR left on the block's last line is stripped by parseFields.
        const void* found = std::memchr(base + i, '\n', n - i - 1);
        if (found == nullptr) {
            break;
        }
        i = static_cast<size_t>(static_cast<const char*>(found) - base);
        if (data[i + 1] == '\n') {
            blockEnd = i;
            bodyStart = i + 2;
            break;
        }
        if (data[i + 1] == '\r' && i + 2 < n && data[i + 2] == '\n') {
            blockEnd = i;
            bodyStart = i + 3;
            break;
        }
        ++i;
    }
    // With no blank line, everything is header and the body is empty.
    return {parseFields(data.substr(0, blockEnd)),
            bodyStart < n ? data.substr(bodyStart) : std::string_view()};
}

MIMEParser::Multipart MIMEParser::splitMultipart(std::string_view body, std::string_view boundary) {
    Multipart result;
    const char* base = body.data();
    const size_t n = body.size();
    const size_t delimiterLength = boundary.size() + 2;
    bool open = false;
    size_t partStart = 0;
    // Each line is compared from its start only, against "--" and the
    // boundary, and never again: one pass, however long the boundary.
    for (size_t lineStart = 0; lineStart < n;) {
        const void* newline = std::memchr(base + lineStart, '\n', n - lineStart);
        const size_t lineEnd =
            newline ? static_cast<size_t>(static_cast<const char*>(newline) - base) : n;
        const size_t next = lineEnd < n ? lineEnd + 1 : n;
        const std::string_view line = body.substr(lineStart, lineEnd - lineStart);
        result.bytesCompared += std::min(line.size(), delimiterLength);
        // A delimiter line starts with -- and the boundary, then may carry -- for the closing one,
        // then only spaces, tabs and a CR. For boundary b, the line --bX is not a delimiter.
        if (line.size() < delimiterLength || !line.starts_with("--") ||
            line.substr(2, boundary.size()) != boundary) {
            lineStart = next;
            continue;
        }
        std::string_view rest = line.substr(delimiterLength);
        if (!rest.empty() && rest.back() == '\r') {
            rest.remove_suffix(1);
        }
        const bool closing = rest.starts_with("--");
        if (closing) {
            rest.remove_prefix(2);
        }
        if (!onlySpacesAndTabs(rest)) {
            lineStart = next;
            continue;
        }
        result.hasDelimiter = true;
        // Text before the first delimiter is never pushed, so the preamble is dropped. Returning
        // at the closing delimiter drops the epilogue.
        if (open) {
            std::string_view part = body.substr(partStart, lineStart - partStart);
            // The line break before a delimiter belongs to the delimiter.
            if (!part.empty() && part.back() == '\n') {
                // With boundary b, the body --b, CR LF, X, CR LF, --b-- yields one part, X.
                part.remove_suffix(1);
                if (!part.empty() && part.back() == '\r') {
                    part.remove_suffix(1);
                }
            }
            result.parts.push_back(part);
        }
        if (closing) {
            return result;
        }
        open = true;
        partStart = next;
        lineStart = next;
    }
    // Without a closing delimiter, the last part runs to the end of the body; an empty one is not
    // added.
    if (open && partStart < n) {
        result.parts.push_back(body.substr(partStart));
    }
    return result;
}

namespace {

// The media type as "type/subtype" (blanks around the slash dropped), or
// nothing when it is not two names around one slash. RFC 2045 section 5.2
// reads such a field as the default type, so a lone "text" does not turn the
// body into an attachment.
std::optional<std::string> mediaTypeOf(std::string_view value) {
    // The value arrives already trimmed and lower-cased. "text / html" becomes text/html, while
    // "text" and "a/b/c" give nothing.
    const size_t slash = value.find('/');
    if (slash == std::string_view::npos || value.find('/', slash + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view type = trimBlanks(value.substr(0, slash));
    const std::string_view subtype = trimBlanks(value.substr(slash + 1));
    if (type.empty() || subtype.empty()) {
        return std::nullopt;
    }
    std::string joined(type);
    joined += '/';
    joined += subtype;
    return joined;
}

// Base64 and quoted-printable bodies need decoding; every other encoding
// (7bit, 8bit, binary, unknown) is read as it stands.
bool needsTransferDecoding(const std::optional<std::string_view>& encoding) {
    if (!encoding) {
        return false;
    }
    const std::string name = text::asciiLowercased(text::trimmedSpacesAndTabsView(*encoding));
    return name == "base64" || name == "quoted-printable";
}

} // namespace

void MIMEParser::walk(const MIMEHeaders& headers, std::string_view body, int depth,
                      ParsedMessage& message, int& counter) {
    // Counted before the check, so every call uses up one unit of the part budget, even one that
    // is turned away. A part past the 500th, or more than 8 levels below the message, contributes
    // nothing.
    ++counter;
    if (depth > mime_limits::maxDepth || counter > mime_limits::maxParts) {
        return;
    }
    const std::string* contentTypeValue = headers.find("Content-Type");
    HeaderParameters contentType(contentTypeValue ? std::string_view(*contentTypeValue)
                                                  : defaultContentType);
    if (auto type = mediaTypeOf(contentType.value)) {
        contentType.value = std::move(*type);
    } else {
        // The whole value is replaced, so any parameters of a malformed type, such as its charset,
        // are lost.
        contentType = HeaderParameters(defaultContentType);
    }
    std::optional<HeaderParameters> disposition;
    if (const std::string* value = headers.find("Content-Disposition")) {
        disposition.emplace(*value);
    }
    std::optional<std::string_view> transferEncoding;
    if (const std::string* value = headers.find("Content-Transfer-Encoding")) {
        transferEncoding = *value;
    }
    const std::string& mediaType = contentType.value;

    if (mediaType.starts_with("multipart/")) {
        const auto boundary = parameter(contentType, "boundary");
        // A multipart part with no boundary parameter, or an empty one, falls through and is kept
        // as an attachment.
        if (boundary && !boundary->empty()) {
            const Multipart multipart = splitMultipart(body, *boundary);
            // A body in which no line is a delimiter (a wrong boundary, or a
            // body re-wrapped by a gateway) would be dropped whole as
            // preamble, leaving a message with nothing in it; it is kept as
            // one attachment instead, as a multipart without a usable
            // boundary is.
            if (multipart.hasDelimiter || text::trimmedWhitespaceAndNewlinesView(body).empty()) {
                for (std::string_view part : multipart.parts) {
                    const Split split = splitHeaders(part);
                    walk(split.headers, split.body, depth + 1, message, counter);
                }
                return;
            }
        }
    }
    const bool isAttachment = disposition && disposition->value == "attachment";
    // An enclosed message marked as an attachment is stored as an attachment instead of being
    // walked.
    if (mediaType == "message/rfc822" && !isAttachment) {
        // The enclosed message's fields are not kept; its bodies and
        // attachments merge into the outer message's.
        // Walked over the bytes already held unless a transfer encoding must
        // be undone: a copy at every level would hold a deep chain many
        // times over.
        if (!needsTransferDecoding(transferEncoding)) {
            const Split split = splitHeaders(body);
            walk(split.headers, split.body, depth + 1, message, counter);
            return;
        }
        // The split views point into enclosed, which lives until the recursive walk returns.
        const std::string enclosed = MailEncoding::decodeTransfer(body, transferEncoding);
        const Split split = splitHeaders(enclosed);
        walk(split.headers, split.body, depth + 1, message, counter);
        return;
    }

    std::string data = MailEncoding::decodeTransfer(body, transferEncoding);
    std::optional<std::string_view> name;
    if (disposition) {
        // A Content-Disposition filename wins over a Content-Type name.
        name = parameter(*disposition, "filename");
    }
    if (!name) {
        name = parameter(contentType, "name");
    }
    if (!isAttachment) {
        // Every plain text part that is not an attachment joins the text body, with an empty line
        // between parts.
        if (mediaType == "text/plain") {
            std::string text =
                MailEncoding::decodeOwnedText(std::move(data), parameter(contentType, "charset"));
            if (message.textBody) {
                message.textBody->append("\n\n");
                message.textBody->append(text);
            } else {
                message.textBody = std::move(text);
            }
            return;
        }
        // Only the first HTML part becomes the body; later ones fall through to attachments.
        if (mediaType == "text/html" && !message.htmlBody) {
            message.htmlBody =
                MailEncoding::decodeOwnedText(std::move(data), parameter(contentType, "charset"));
            return;
        }
    }
    // Reached by every other part, including a multipart whose body held no delimiter.
    addAttachment(message, headers, mediaType, disposition, name, std::move(data));
}

} // namespace qp
