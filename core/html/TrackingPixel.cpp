#include "html/TrackingPixel.hpp"

#include "util/URL.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <limits>
#include <string>

namespace qp::HTMLSanitizer {

const std::array<std::string_view, 34> trackerHostFragments{
    "pixel.",          "tracking.",   "track.",          "trk.",          "click.",
    "open.",           "mailchimp",   "list-manage.com", "mcusercontent", "sendgrid.net",
    "mandrillapp.com", "mailgun",     "sparkpostmail",   "exacttarget",   "hubspot",
    "hs-analytics",    "klaviyo",     "constantcontact", "createsend",    "cmail",
    "mailjet",         "sendinblue",  "brevo",           "customer.io",   "convertkit",
    "mailerlite",      "awstrack.me", "mailtrack",       "getnotify",     "bananatag",
    "yesware",         "mixmax",      "pardot",          "mktoresp",
};

const std::array<std::string_view, 9> trackerPathFragments{
    "/open", "/track", "pixel", "beacon", "/wf/open", "/o.gif", "/e/o", "openrate", "/imp?",
};

const std::array<std::string_view, 7> hidingDeclarations{
    "display:none", "visibility:hidden", "width:1px", "height:1px",
    "width:0",      "height:0",          "opacity:0",
};

namespace {

bool containsAny(std::string_view text, const auto& fragments) {
    return std::any_of(fragments.begin(), fragments.end(), [&](std::string_view fragment) {
        return text.find(fragment) != std::string_view::npos;
    });
}

} // namespace

std::optional<std::int64_t> dimension(std::string_view name, const AttributeMap& attributes) {
    const std::string* raw = attributes.find(name);
    if (!raw) {
        return std::nullopt;
    }
    std::string_view value = *raw;
    const auto isTrimmed = [](char c) {
        return c == 'p' || c == 'x' || c == ' ' || c == '\t';
    };
    while (!value.empty() && isTrimmed(value.front())) {
        value.remove_prefix(1);
    }
    while (!value.empty() && isTrimmed(value.back())) {
        value.remove_suffix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    bool negative = false;
    if (value.front() == '+' || value.front() == '-') {
        negative = value.front() == '-';
        value.remove_prefix(1);
    }
    if (value.empty()) {
        return std::nullopt;
    }
    // Accumulated as a negative number so that the minimum fits as well.
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    std::int64_t result = 0;
    for (char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        if (result < (min + digit) / 10) {
            return std::nullopt; // does not fit: no number
        }
        result = result * 10 - digit;
    }
    if (!negative) {
        if (result == min) {
            return std::nullopt;
        }
        result = -result;
    }
    return result;
}

bool isTrackingPixel(std::string_view source, const AttributeMap& attributes) {
    const auto width = dimension("width", attributes);
    const auto height = dimension("height", attributes);
    if (width && height && *width < 4 && *height < 4) {
        return true;
    }
    if ((width && *width < 2) || (height && *height < 2)) {
        return true;
    }
    if (const std::string* style = attributes.find("style")) {
        std::string compact = text::asciiLowercased(*style);
        std::erase(compact, ' ');
        if (containsAny(compact, hidingDeclarations)) {
            return true;
        }
    }
    // Full Unicode lower-casing; ASCII (nearly every URL) takes the short way.
    const bool ascii = std::all_of(source.begin(), source.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string lowered = ascii ? text::asciiLowercased(source) : text::lowercased(source);
    const auto url = URL::parse(lowered);
    if (!url) {
        return false;
    }
    const auto host = url->host();
    if (!host || host->empty()) {
        return false;
    }
    if (containsAny(*host, trackerHostFragments)) {
        return true;
    }
    std::string_view rest = lowered;
    if (const size_t at = rest.find(*host); at != std::string_view::npos) {
        rest.remove_prefix(at + host->size());
    }
    return containsAny(rest, trackerPathFragments);
}

} // namespace qp::HTMLSanitizer
