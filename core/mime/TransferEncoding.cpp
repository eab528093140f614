/*
 * Decodes and encodes Content-Transfer-Encoding bodies. decodeTransfer picks base64 or
 * quoted-printable by the trimmed, lower-cased encoding name. encodeBase64Lines wraps base64
 * output into lines separated by CR LF.
 */
#include "mime/TransferEncoding.hpp"

#include "mime/MIMELimits.hpp"
#include "util/Base64.hpp"
#include "util/Hex.hpp"
#include "util/UnicodeText.hpp"

namespace qp::MailEncoding {

std::string decodeQuotedPrintable(std::string_view bytes, bool headerMode) {
    std::string out;
    // Each input byte yields at most one output byte, so this much room is always enough.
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
        // A soft line break, "=" before LF or before CR LF, joins the lines and writes nothing.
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
            // "=3D" gives "="; a non-hex pair, or fewer than two bytes after the "=", falls
            // through and keeps the "=" as text, with decoding resuming at the next byte.
            const int byte = hex::byteValue(first, second);
            if (byte >= 0) {
                out.push_back(static_cast<char>(byte));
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
        return base64::decodeLenient(bytes);
    }
    if (name == "quoted-printable") {
        return decodeQuotedPrintable(bytes, false);
    }
    // 7bit, 8bit, binary and unknown names pass through unchanged.
    return std::string(bytes);
}

std::string encodeBase64Lines(std::string_view bytes) {
    const std::string text = base64::encode(bytes);
    const size_t lineLength = mime_limits::base64LineLength;
    std::string out;
    // Leaves room for a CR LF after every full line: 100 base64 characters become 76, CR LF, then
    // 24.
    out.reserve(text.size() + text.size() / lineLength * 2);
    for (size_t start = 0; start < text.size(); start += lineLength) {
        if (start > 0) {
            out += "\r\n";
        }
        out.append(text, start, lineLength);
    }
    return out;
}

} // namespace qp::MailEncoding
