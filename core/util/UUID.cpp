/*
 * Makes, parses and prints 128-bit identifiers: random() stamps version and variant bits onto
 * secure random bytes, fromString() reads the hyphenated form back, and both text forms share one
 * formatter.
 */
#include "util/UUID.hpp"

#include "util/Hex.hpp"
#include "util/SecureRandom.hpp"

namespace qp {

namespace {

// A hyphen goes before bytes 4, 6, 8 and 10, giving 8-4-4-4-12 digit groups: 32 digits plus 4
// hyphens fill the 36 reserved characters.
std::string format(const UUID::Bytes& bytes, hex::Case letters) {
    std::string out;
    out.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            out.push_back('-');
        }
        hex::appendByte(out, bytes[i], letters);
    }
    return out;
}

} // namespace

UUID UUID::random() {
    Bytes bytes{};
    secureRandom::fill(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return UUID(bytes);
}

std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes{};
    size_t byte = 0;
    // Hyphens sit at 8, 13, 18 and 23 and every group is even, so each pair starts on a digit,
    // text[i + 1] stays in range and exactly 16 bytes are written.
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') {
                return std::nullopt;
            }
            ++i;
            continue;
        }
        const int value = hex::byteValue(static_cast<unsigned char>(text[i]),
                                         static_cast<unsigned char>(text[i + 1]));
        if (value < 0) {
            return std::nullopt;
        }
        bytes[byte++] = static_cast<std::uint8_t>(value);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::text() const {
    return format(bytes_, hex::Case::upper);
}

std::string UUID::lowercaseText() const {
    return format(bytes_, hex::Case::lower);
}

} // namespace qp
