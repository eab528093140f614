#include "model/MailError.hpp"
#include "smtp/SMTPClient.hpp"

#include <cstdint>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qp {

namespace {

// White space and line breaks of any kind (Unicode separators, and the
// control characters that break lines), which would split or end a command.
bool isSpaceOrBreak(UChar32 c) {
    switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85: // next line
        return true;
    default:
        break;
    }
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool isAddressCharacter(UChar32 c) {
    switch (c) {
    case '<':
    case '>':
    case ',':
    case ';':
    case '"':
    case '(':
    case ')':
    case '[':
    case ']':
    case '\\':
        return false;
    default:
        return !isSpaceOrBreak(c);
    }
}

} // namespace

const std::string& SMTPClient::validateAddress(const std::string& address) {
    // One or more address characters, one "@", one or more again. Read as
    // UTF-8 code points, so no byte of a line break can slip through; bytes
    // that are not UTF-8 are no address.
    std::size_t localLength = 0;
    std::size_t domainLength = 0;
    bool atSeen = false;
    // ICU counts in 32-bit offsets.
    bool valid = address.size() <= static_cast<std::size_t>(INT32_MAX);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(address.data());
    const auto length = static_cast<std::int32_t>(valid ? address.size() : 0);
    for (std::int32_t i = 0; valid && i < length;) {
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) {
            valid = false;
        } else if (c == '@') {
            valid = !atSeen;
            atSeen = true;
        } else if (!isAddressCharacter(c)) {
            valid = false;
        } else {
            ++(atSeen ? domainLength : localLength);
        }
    }
    if (!valid || !atSeen || localLength == 0 || domainLength == 0) {
        throw MailError::unsupported("\u201C" + address +
                                     "\u201D isn\u2019t a valid email address.");
    }
    return address;
}

std::string SMTPClient::dataBody(std::string_view message) {
    std::string out;
    out.reserve(message.size() + 64);
    bool lineStart = true;
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char b = message[i];
        if (b == '\n') {
            if (i == 0 || message[i - 1] != '\r') {
                out += '\r';
            }
            out += '\n';
            lineStart = true;
        } else if (b == '\r') {
            out += '\r';
            // A bare CR ends a line too: passed on alone, receivers would
            // each read it their own way (the stuff of SMTP smuggling).
            if (i + 1 == message.size() || message[i + 1] != '\n') {
                out += '\n';
                lineStart = true;
            } else {
                lineStart = false;
            }
        } else {
            if (b == '.' && lineStart) {
                out += '.';
            }
            out += b;
            lineStart = false;
        }
    }
    if (!out.ends_with("\r\n")) {
        out += "\r\n";
    }
    out += ".\r\n";
    return out;
}

} // namespace qp
