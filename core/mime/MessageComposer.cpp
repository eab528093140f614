/*
 * Builds an outgoing message as CR LF text. build() writes the header fields in a fixed order,
 * folding address lists, the subject and the references into bounded lines. It then nests the
 * bodies as MIME parts: the plain text alone, or multipart/alternative with the HTML, which itself
 * becomes multipart/related when any inline picture is kept, all wrapped in multipart/mixed when
 * there are attachments. Every body part is base64, and values taken from the message pass
 * sanitizeHeaderValue before they reach a header. withoutBcc takes a built message and removes its
 * Bcc field.
 */
#include "mime/MessageComposer.hpp"

#include "mime/HeaderFolder.hpp"
#include "mime/MIMELimits.hpp"
#include "mime/MIMEParser.hpp"
#include "mime/MailDate.hpp"
#include "mime/MailEncoding.hpp"
#include "util/AsciiText.hpp"
#include "util/PercentEncoding.hpp"
#include "util/UUID.hpp"
#include "util/UnicodeText.hpp"

#include <unicode/utf8.h>

namespace qp::MessageComposer {

namespace {

using mime_limits::maxHeaderRunOctets;
using mime_limits::maxMediaTypeNameLength;
using mime_limits::maxNameRunOctets;

constexpr std::string_view crlf = "\r\n";

// One MIME entity before it is joined into its parent. multipart() adds the line breaks between
// header and body.
struct Part {
    std::string header; // header lines joined by CR LF, no final CR LF
    std::string body;   // no final CR LF
};

// Only the ASCII space is trimmed; tabs and other blanks stay.
std::string trimmedSpaces(std::string_view text) {
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(start, text.find_last_not_of(' ') - start + 1));
}

// Runs of spaces are kept as written unless the line they are on would then
// pass the line limit (folding never splits a run).
enum class SpaceRuns { kept, capped };

std::string withSpaceRuns(std::string text, SpaceRuns spaces) {
    return spaces == SpaceRuns::kept ? text : HeaderFolder::capSpaceRuns(text);
}

// The header line built with space runs kept, or capped when that line would
// pass the limit.
template <typename Build> std::string boundedLine(const Build& build) {
    // The line is built once as written. It is rebuilt with capped space runs only when some
    // folded line passes maxHeaderLineOctets, so `build` must give the same result when it is
    // called twice.
    std::string line = build(SpaceRuns::kept);
    if (HeaderFolder::longestLine(line) > mime_limits::maxHeaderLineOctets) {
        line = build(SpaceRuns::capped);
    }
    return line;
}

// An address as foldable pieces: ["\"Name\"", " <addr>"] or ["addr"].
std::vector<std::string> addressPieces(const EmailAddress& address,
                                       SpaceRuns spaces = SpaceRuns::kept) {
    // Spaces and the characters " <>,;\"()[]\\" are removed from the address, so it cannot hold
    // the angle brackets, commas or quotes that would change how the field reads.
    const std::string addr = HeaderFolder::capRuns(
        stripAddressSpecials(MailEncoding::sanitizeHeaderValue(address.address)),
        maxHeaderRunOctets);
    const std::string name =
        address.name ? MailEncoding::sanitizeHeaderValue(*address.name) : std::string();
    // An absent or empty name gives the bare address, with no angle brackets.
    if (name.empty()) {
        return {addr};
    }
    if (!text::isASCII(name)) {
        // A non-ASCII name is written as encoded words, which may not stand inside a quoted
        // string, so it stays one piece.
        return {MailEncoding::encodeHeaderValue(name), " <" + addr + ">"};
    }
    std::string quoted = "\"";
    // Backslashes and double quotes are escaped: Ann "A" Lee becomes "Ann \"A\" Lee".
    for (char c : withSpaceRuns(HeaderFolder::capRuns(name, maxNameRunOctets), spaces)) {
        if (c == '\\' || c == '"') {
            quoted.push_back('\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back('"');
    // Folding white space may stand inside a quoted string (RFC 5322 3.2.4).
    std::vector<std::string> pieces = HeaderFolder::splitAtSpaces(quoted);
    pieces.push_back(" <" + addr + ">");
    return pieces;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string out;
    for (const auto& piece : pieces) {
        out += piece;
    }
    return out;
}

// "Name: " followed by a list of items that may be folded between them.
std::string headerLine(std::string_view name, std::vector<std::string> pieces) {
    // An empty list still gets one empty piece to carry the field name, so the line reads "Name:
    // ".
    if (pieces.empty()) {
        pieces.emplace_back();
    }
    pieces.front() = std::string(name) + ": " + pieces.front();
    return HeaderFolder::fold(pieces);
}

std::string addressListLine(std::string_view name, const std::vector<EmailAddress>& list,
                            SpaceRuns spaces) {
    std::vector<std::string> pieces;
    // The pieces read "a@x, b@y": a space before every address but the first and a comma after
    // every one but the last, so folding can break between addresses.
    for (size_t i = 0; i < list.size(); ++i) {
        std::vector<std::string> one = addressPieces(list[i], spaces);
        if (i > 0) {
            one.front().insert(0, " ");
        }
        if (i + 1 < list.size()) {
            one.back() += ",";
        }
        pieces.insert(pieces.end(), one.begin(), one.end());
    }
    return headerLine(name, std::move(pieces));
}

// A message id as written into In-Reply-To or References: cleaned, trimmed,
// and only when ASCII (RFC 5322 msg-id; encoded words are not allowed there)
// and short enough to fit a header line.
std::optional<std::string> cleanedMessageID(std::string_view id) {
    std::string cleaned = trimmedSpaces(MailEncoding::sanitizeHeaderValue(id));
    // An id that capping its runs or its space runs would change is rejected rather than altered.
    // A written id is therefore the given one, only trimmed and with controls turned into spaces.
    if (cleaned.empty() || !text::isASCII(cleaned) ||
        HeaderFolder::capSpaceRuns(HeaderFolder::capRuns(cleaned, maxHeaderRunOctets)) != cleaned) {
        return std::nullopt;
    }
    return cleaned;
}

std::string messageIDDomainFor(const OutgoingMessage& message,
                               std::optional<std::string_view> given) {
    std::string domain;
    if (given) {
        domain = MailEncoding::sanitizeHeaderValue(*given);
    } else {
        // The address as the From line writes it.
        const std::string address =
            joined(addressPieces(EmailAddress(std::nullopt, message.from.address)));
        const auto pieces = text::splitSkippingEmpty(address, '@');
        if (!pieces.empty()) {
            domain = pieces.back();
        }
    }
    domain = HeaderFolder::capRuns(stripAddressSpecials(domain), maxHeaderRunOctets);
    // An empty result, such as from an address made only of specials, falls back to "localhost".
    return domain.empty() ? "localhost" : domain;
}

std::string withCrlfLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i) {
        // CR LF and a lone LF both become CR LF, and a lone CR is kept as it is: "a\r\nb\nc"
        // becomes "a\r\nb\r\nc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue; // the LF that follows writes the break
        }
        if (text[i] == '\n') {
            out += crlf;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

Part textPart(std::string_view mediaType, std::string_view text) {
    // Always written with charset UTF-8 and base64, whatever the text holds.
    return Part{"Content-Type: " + std::string(mediaType) +
                    "; charset=UTF-8\r\nContent-Transfer-Encoding: base64",
                MailEncoding::encodeBase64Lines(withCrlfLineBreaks(text))};
}

std::string newBoundary() {
    std::string hex;
    for (char c : UUID::random().text()) {
        if (c != '-') {
            hex.push_back(c);
        }
    }
    // The underscore is not in the base64 alphabet, so no line of a base64 body can begin with
    // this delimiter.
    return "=_qp_" + hex;
}

Part multipart(std::string_view subtype, const std::vector<Part>& parts,
               std::string_view parameters = {}) {
    const std::string boundary = newBoundary();
    std::string body;
    for (const Part& part : parts) {
        // Each part is written as "--boundary", its header, an empty line and its body. The
        // closing "--boundary--" gets its line break from the enclosing multipart or from build().
        body += "--" + boundary + "\r\n" + part.header + "\r\n\r\n" + part.body + "\r\n";
    }
    body += "--" + boundary + "--";
    return Part{"Content-Type: multipart/" + std::string(subtype) + std::string(parameters) +
                    "; boundary=\"" + boundary + "\"",
                std::move(body)};
}

// RFC 5987 attr-char: letters, digits and these marks stay as they are, and every other byte of
// the UTF-8 name is percent-encoded.
bool isRfc5987AttrChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

Part attachmentPart(const OutgoingAttachment& attachment) {
    const std::string filename =
        MIMEParser::sanitizeFilename(MailEncoding::sanitizeHeaderValue(attachment.filename));
    const std::string fallback = asciiFallbackName(filename);
    const std::string mediaType = attachmentMediaType(attachment.mimeType);
    // Kept as separate pieces so that headerLine can fold between filename and filename*.
    std::vector<std::string> disposition = {"attachment; filename=\"" + fallback + "\""};
    // For example, "Résumé.pdf" gives the fallback "R_sum_.pdf" and
    // filename*=UTF-8''R%C3%A9sum%C3%A9.pdf.
    if (fallback != filename) {
        // RFC 5987 / RFC 2231: the real name for readers that understand it.
        disposition.back() += ";";
        disposition.push_back(" filename*=UTF-8''" + percent::encode(filename, isRfc5987AttrChar));
    }
    return Part{"Content-Type: " + mediaType + "; name=\"" + fallback + "\"\r\n" +
                    headerLine("Content-Disposition", std::move(disposition)) +
                    "\r\nContent-Transfer-Encoding: base64",
                MailEncoding::encodeBase64Lines(attachment.data)};
}

// An inline picture: shown where the HTML refers to its Content-ID. A
// Content-ID that is no clean msg-id is left out, and the picture with it.
std::optional<Part> inlinePart(const InlinePart& part) {
    // Angle brackets are stripped first, so "<img1@x>" and "img1@x" both give "img1@x", and the
    // brackets are written exactly once below.
    const std::string id = stripAddressSpecials(MailEncoding::sanitizeHeaderValue(part.contentID));
    const auto cleaned = cleanedMessageID(id);
    if (!cleaned || id.empty()) {
        return std::nullopt;
    }
    const std::string filename =
        MIMEParser::sanitizeFilename(MailEncoding::sanitizeHeaderValue(part.filename));
    const std::string fallback = asciiFallbackName(filename);
    return Part{"Content-Type: " + attachmentMediaType(part.mimeType) + "; name=\"" + fallback +
                    "\"\r\nContent-Disposition: inline; filename=\"" + fallback +
                    "\"\r\nContent-ID: <" + *cleaned + ">\r\nContent-Transfer-Encoding: base64",
                MailEncoding::encodeBase64Lines(part.data)};
}

} // namespace

// Removes, rather than replaces, spaces and the characters that delimit addresses in a header.
std::string stripAddressSpecials(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        if (std::string_view(" <>,;\"()[]\\").find(c) == std::string_view::npos) {
            out.push_back(c);
        }
    }
    return out;
}

std::string formatAddress(const EmailAddress& address) {
    return joined(addressPieces(address));
}

// Joined with ", " on a single line, without folding.
std::string formatAddressList(const std::vector<EmailAddress>& addresses) {
    std::string out;
    for (size_t i = 0; i < addresses.size(); ++i) {
        if (i > 0) {
            out += ", ";
        }
        out += formatAddress(addresses[i]);
    }
    return out;
}

std::string asciiFallbackName(std::string_view filename) {
    std::string out;
    out.reserve(filename.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(filename.data());
    const auto length = static_cast<int32_t>(filename.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        // Each non-ASCII scalar, each ill-formed sequence, and each backslash or double quote
        // becomes one underscore, so the result can stand inside a quoted string.
        if (c < 0 || c > 127 || c == '\\' || c == '"') {
            out.push_back('_');
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

std::string attachmentMediaType(std::string_view mimeType) {
    // A restricted name (RFC 6838 4.2): a letter or digit, then letters,
    // digits and "!#$&^_.+-". The whole text must be "name/name": nothing may
    // follow that could carry a parameter or a line break into the header.
    const std::string cleaned = MailEncoding::sanitizeHeaderValue(mimeType);
    auto isFirst = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    auto isRestricted = [](std::string_view name, auto first) {
        if (name.empty() || name.size() > maxMediaTypeNameLength || !first(name.front())) {
            return false;
        }
        for (char c : name) {
            if (!first(c) && std::string_view("!#$&^_.+-").find(c) == std::string_view::npos) {
                return false;
            }
        }
        return true;
    };
    // "Image/PNG" gives "image/png", while "text/plain; charset=x", "a/b/c" and "text" all give
    // application/octet-stream.
    const size_t slash = cleaned.find('/');
    if (slash == std::string::npos ||
        !isRestricted(std::string_view(cleaned).substr(0, slash), isFirst) ||
        !isRestricted(std::string_view(cleaned).substr(slash + 1), isFirst)) {
        return "application/octet-stream";
    }
    return text::asciiLowercased(cleaned);
}

std::string withoutBcc(std::string_view built) {
    // With no empty line, the whole text is taken as the header.
    const std::size_t headerEnd = built.find("\r\n\r\n");
    const std::string_view header = built.substr(0, headerEnd);
    std::size_t start = 0;
    // A Bcc field on the first line starts at 0. Anywhere else the match begins at the CR LF
    // before it, and start skips past that CR LF.
    if (!header.starts_with("Bcc:")) {
        start = header.find("\r\nBcc:");
        if (start == std::string_view::npos) {
            return std::string(built);
        }
        start += 2;
    }
    // The field runs to the first line that does not start with white space.
    std::size_t end = start;
    // In "From: a\r\nBcc: b\r\n c\r\nTo: d", the field runs through the continuation " c\r\n" and
    // stops before "To".
    do {
        const std::size_t lineEnd = header.find("\r\n", end);
        end = lineEnd == std::string_view::npos ? header.size() : lineEnd + 2;
    } while (end < header.size() && (header[end] == ' ' || header[end] == '\t'));
    // For the header "From: a\r\nBcc: b", this removes "\r\nBcc: b" and leaves "From: a" followed
    // by the empty line.
    if (end >= header.size() && start >= 2) {
        start -= 2; // the last field: its line break goes, the header's end stays
        end = header.size();
    }
    std::string out;
    out.reserve(built.size());
    out.append(built.substr(0, start));
    out.append(built.substr(end));
    return out;
}

std::string build(const OutgoingMessage& message, Date date,
                  std::optional<std::string_view> messageIDDomain) {
    // Header lines without final line breaks; they are joined by CR LF at the end.
    std::vector<std::string> lines;
    lines.push_back(boundedLine(
        [&](SpaceRuns spaces) { return headerLine("From", addressPieces(message.from, spaces)); }));
    // An empty list writes no field. Bcc is written the same way as To and Cc.
    for (const auto& field : {std::pair{"To", &message.to}, std::pair{"Cc", &message.cc},
                              std::pair{"Bcc", &message.bcc}}) {
        if (!field.second->empty()) {
            lines.push_back(boundedLine([&](SpaceRuns spaces) {
                return addressListLine(field.first, *field.second, spaces);
            }));
        }
    }
    const std::string subject = MailEncoding::sanitizeHeaderValue(message.subject);
    // An ASCII subject is folded at its spaces; any other is written as encoded words in one
    // piece.
    if (text::isASCII(subject)) {
        const std::string capped = HeaderFolder::capRuns(subject, maxHeaderRunOctets);
        lines.push_back(boundedLine([&](SpaceRuns spaces) {
            return headerLine("Subject",
                              HeaderFolder::splitAtSpaces(withSpaceRuns(capped, spaces)));
        }));
    } else {
        lines.push_back("Subject: " + MailEncoding::encodeHeaderValue(subject));
    }
    lines.push_back("Date: " + MailDate::format(date));
    // A new random id in lowercase, at the domain given by messageIDDomainFor.
    lines.push_back("Message-ID: <" + UUID::random().lowercaseText() + "@" +
                    messageIDDomainFor(message, messageIDDomain) + ">");
    if (message.inReplyTo) {
        // An id that cleanedMessageID rejects writes no In-Reply-To field.
        if (auto id = cleanedMessageID(*message.inReplyTo)) {
            lines.push_back(headerLine("In-Reply-To", HeaderFolder::splitAtSpaces(*id)));
        }
    }
    std::vector<std::string> references;
    for (const auto& reference : message.references) {
        if (auto id = cleanedMessageID(reference)) {
            for (auto& piece : HeaderFolder::splitAtSpaces(*id)) {
                // Ids after the first get a leading space so that consecutive ids stay apart; a
                // piece that already starts with a space is left as it is. Rejected ids are
                // skipped.
                if (!references.empty() && piece.front() != ' ') {
                    piece.insert(0, " ");
                }
                references.push_back(std::move(piece));
            }
        }
    }
    if (!references.empty()) {
        lines.push_back(headerLine("References", std::move(references)));
    }
    if (message.typedRecipients) {
        const TypedRecipients& typed = *message.typedRecipients;
        for (const auto& [name, line] :
             {std::pair{typedToHeader, &typed.to}, std::pair{typedCcHeader, &typed.cc},
              std::pair{typedBccHeader, &typed.bcc}}) {
            if (!line->empty()) {
                // Typed recipient lines are written whole as encoded words, each cleaned of
                // controls first.
                lines.push_back(
                    std::string(name) + ": " +
                    MailEncoding::encodeAsWords(MailEncoding::sanitizeHeaderValue(*line)));
            }
        }
    }
    lines.push_back("MIME-Version: 1.0");

    Part top = textPart("text/plain", message.body);
    // When the HTML body is absent or empty, the plain part stands alone, and the inline parts are
    // not written at all.
    if (message.htmlBody && !message.htmlBody->empty()) {
        Part html = textPart("text/html", *message.htmlBody);
        std::vector<Part> related{html};
        for (const auto& part : message.inlineParts) {
            if (auto written = inlinePart(part)) {
                related.push_back(std::move(*written));
            }
        }
        // multipart/related is used only when inlinePart kept at least one picture.
        if (related.size() > 1) {
            html = multipart("related", related, "; type=\"text/html\"");
        }
        // Plain text comes first, since alternative parts go from least to most preferred.
        top = multipart("alternative", {top, html});
    }
    if (!message.attachments.empty()) {
        std::vector<Part> parts{std::move(top)};
        for (const auto& attachment : message.attachments) {
            parts.push_back(attachmentPart(attachment));
        }
        top = multipart("mixed", parts);
    }
    // The outermost part's header becomes the last header field: its Content-Type, and for a
    // single text part its transfer encoding as well.
    lines.push_back(top.header);

    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) {
            out += crlf;
        }
        out += lines[i];
    }
    // The empty line ends the header, and the final CR LF closes the last body line or the closing
    // delimiter.
    out += "\r\n\r\n";
    out += top.body;
    out += crlf;
    return out;
}

} // namespace qp::MessageComposer
