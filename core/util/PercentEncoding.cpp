#include "util/PercentEncoding.hpp"

#include "util/Hex.hpp"

namespace qp::percent {

namespace {

std::optional<std::string> decode(std::string_view text, bool strict) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        const bool hasTwo = i + 2 < text.size();
        const int high = hasTwo ? hex::digitValue(static_cast<unsigned char>(text[i + 1])) : -1;
        const int low = hasTwo ? hex::digitValue(static_cast<unsigned char>(text[i + 2])) : -1;
        if (high < 0 || low < 0) {
            if (strict) {
                return std::nullopt;
            }
            out.push_back('%');
            continue;
        }
        out.push_back(static_cast<char>(high << 4 | low));
        i += 2;
    }
    return out;
}

} // namespace

std::optional<std::string> decodeStrict(std::string_view text) {
    return decode(text, true);
}

std::string decodeLenient(std::string_view text) {
    return *decode(text, false);
}

std::string encode(std::string_view bytes, const std::function<bool(unsigned char)>& keep) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (unsigned char c : bytes) {
        if (keep(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0F]);
        }
    }
    return out;
}

bool isUnreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace qp::percent
