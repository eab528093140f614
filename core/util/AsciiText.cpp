/*
 * Tests text for bytes above 127 and splits it on one separator byte into views of the caller's
 * text, dropping empty pieces.
 */
#include "util/AsciiText.hpp"

namespace qp::text {

bool isASCII(std::string_view text) {
    // Reading each byte as unsigned char makes the 0x80 test hold whether char is signed or not.
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> splitSkippingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        const size_t at = text.find(separator);
        const std::string_view piece = text.substr(0, at);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        if (at == std::string_view::npos) {
            break;
        }
        text.remove_prefix(at + 1);
    }
    return pieces;
}

} // namespace qp::text
