#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Hexadecimal digits, in both directions.
namespace qp::hex {

// The value of one hexadecimal digit (either case), or -1.
constexpr int digitValue(unsigned char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

constexpr bool isDigit(unsigned char c) {
    return digitValue(c) >= 0;
}

// The byte written by two hexadecimal digits, or -1 when either is not one.
constexpr int byteValue(unsigned char high, unsigned char low) {
    const int h = digitValue(high);
    const int l = digitValue(low);
    return h < 0 || l < 0 ? -1 : h << 4 | l;
}

enum class Case { lower, upper };

// Appends the two digits of one byte, high digit first.
void appendByte(std::string& out, std::uint8_t byte, Case letters = Case::lower);

// Two digits per byte.
std::string encode(std::span<const std::uint8_t> bytes, Case letters = Case::lower);
std::string encode(std::string_view bytes, Case letters = Case::lower);

} // namespace qp::hex
