#pragma once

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

} // namespace qp::hex
