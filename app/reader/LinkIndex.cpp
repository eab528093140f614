/*
 * Turns a link-scheme URL back into an index among a message's links, and refuses anything that is
 * not a plain, in-range number. The URL overload checks the prefix on the encoded form of the URL,
 * then passes the rest to the text overload. That overload strips at most one sign, requires
 * decimal digits only, and bounds the value by the signed 64-bit range and by count.
 */
#include "app/reader/LinkIndex.hpp"

#include "html/HTMLSanitizer.hpp"

#include <charconv>
#include <cstdint>

namespace qp {

std::optional<std::size_t> linkIndex(std::string_view indexText, std::size_t count) {
    std::string_view digits = indexText;
    // Only one sign is stripped, so "+-3" leaves "-3", and its "-" then fails the digit check.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    // from_chars takes a "-" but no "+": read the digits and apply the sign.
    std::uint64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) {
        return std::nullopt; // beyond 64 bits
    }
    // The value is what counts, not its spelling: "-0" is 0.
    if (indexText.front() == '-' && magnitude != 0) {
        return std::nullopt;
    }
    // With count 5, "4" gives 4 and "5" gives nothing; the INT64_MAX cap keeps the result within
    // the signed range even when count is larger.
    if (magnitude > static_cast<std::uint64_t>(INT64_MAX) || magnitude >= count) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(magnitude);
}

bool isLinkURL(const QUrl& url) {
    const QByteArray text = url.toEncoded();
    const std::string_view prefix = HTMLSanitizer::linkPrefix;
    return text.size() >= static_cast<qsizetype>(prefix.size()) &&
           std::string_view(text.constData(), prefix.size()) == prefix;
}

std::optional<std::size_t> linkIndex(const QUrl& url, std::size_t count) {
    if (!isLinkURL(url)) {
        return std::nullopt;
    }
    const QByteArray text = url.toEncoded();
    const std::string_view whole(text.constData(), static_cast<std::size_t>(text.size()));
    return linkIndex(whole.substr(HTMLSanitizer::linkPrefix.size()), count);
}

} // namespace qp
