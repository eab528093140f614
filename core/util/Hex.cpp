/*
 * Writes bytes as two hexadecimal digits each, high nibble first, in either case; the string_view
 * overload reads its characters as unsigned bytes.
 */
#include "util/Hex.hpp"

namespace qp::hex {

void appendByte(std::string& out, std::uint8_t byte, Case letters) {
    const char* digits = letters == Case::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Example: 0x3C gives digits[3] then digits[12], "3c" in lower case.
    out.push_back(digits[byte >> 4]);
    out.push_back(digits[byte & 0x0F]);
}

std::string encode(std::span<const std::uint8_t> bytes, Case letters) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        appendByte(out, byte, letters);
    }
    return out;
}

std::string encode(std::string_view bytes, Case letters) {
    return encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                  letters);
}

} // namespace qp::hex
