#include "mime/MailEncoding.hpp"

#include "util/AsciiText.hpp"

namespace qp::MailEncoding {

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
    return !text::isASCII(text);
}

} // namespace qp::MailEncoding
