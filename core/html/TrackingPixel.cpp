#include "html/TrackingPixel.hpp"

#include "html/CSSFilter.hpp"
#include "html/HTMLEntities.hpp"
#include "util/URL.hpp"
#include "util/UnicodeText.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <utility>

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

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII white space as HTML skips it; CSS white space is the same five.
bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Decimal text as a number, the same in every locale; a leading "+" is
// allowed.
std::optional<double> decimal(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        return text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
    }
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// A CSS number (CSS Syntax 3, 4.3.12: sign, digits, fraction, exponent) at
// the start of `text`, which it leaves after the number.
std::optional<double> readCSSNumber(std::string_view& text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    const std::size_t digitsStart = i;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
    }
    bool anyDigit = i > digitsStart;
    if (i + 1 < text.size() && text[i] == '.' && isDigit(text[i + 1])) {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
        }
        anyDigit = true;
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
            ++j;
        }
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j])) {
                ++j;
            }
            i = j;
        }
    }
    const auto value = decimal(text.substr(0, i));
    text.remove_prefix(i);
    return value;
}

// A length in CSS pixels, when the value is one with an absolute unit (or a
// zero of any unit); nothing for lengths that depend on the font or window.
std::optional<double> cssPixels(std::string_view value) {
    const auto number = readCSSNumber(value);
    if (!number) {
        return std::nullopt;
    }
    if (*number == 0) {
        return 0.0;
    }
    constexpr std::pair<std::string_view, double> units[] = {
        {"px", 1.0},         {"pt", 96.0 / 72},   {"pc", 16.0},        {"in", 96.0},
        {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4}, {"q", 96.0 / 101.6},
    };
    for (const auto& [unit, factor] : units) {
        if (value == unit) {
            return *number * factor;
        }
    }
    return std::nullopt;
}

// Declarations that shrink or fade an image as the numbers read: a width or
// height below 2 pixels, or an opacity below 1 ("opacity:0.8" counts, as the
// text test has it). `css` is lower-cased and without white space.
bool hidesByNumbers(std::string_view css) {
    while (!css.empty()) {
        const auto end = css.find_first_of(";{}");
        std::string_view declaration = css.substr(0, end);
        css.remove_prefix(end == std::string_view::npos ? css.size() : end + 1);
        const auto colon = declaration.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const std::string_view property = declaration.substr(0, colon);
        std::string_view value = declaration.substr(colon + 1);
        if (value.ends_with("!important")) {
            value.remove_suffix(std::string_view("!important").size());
        }
        if (property == "width" || property == "height" || property == "max-width" ||
            property == "max-height") {
            if (const auto pixels = cssPixels(value); pixels && *pixels >= 0 && *pixels < 2) {
                return true;
            }
        } else if (property == "opacity") {
            auto number = readCSSNumber(value);
            if (number && value == "%") {
                *number /= 100;
            } else if (!value.empty()) {
                number.reset();
            }
            if (number && *number < 1) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::optional<double> dimension(std::string_view name, const AttributeMap& attributes) {
    const std::string* raw = attributes.find(name);
    if (!raw) {
        return std::nullopt;
    }
    // HTML's rules for parsing dimension values, on the value the browser
    // reads (references decoded): leading white space, digits, an optional
    // fraction, and whatever follows ignored ("1e0" and "1px" are 1), except
    // that a percentage is no size. A sign is read too, so that a negative
    // size counts as tiny.
    const std::string decoded = raw->find('&') == std::string::npos ? *raw : decodeEntities(*raw);
    std::string_view value = decoded;
    while (!value.empty() && isWhitespace(value.front())) {
        value.remove_prefix(1);
    }
    std::size_t end = 0;
    if (end < value.size() && (value[end] == '+' || value[end] == '-')) {
        ++end;
    }
    if (end == value.size() || !isDigit(value[end])) {
        return std::nullopt;
    }
    while (end < value.size() && isDigit(value[end])) {
        ++end;
    }
    if (end + 1 < value.size() && value[end] == '.' && isDigit(value[end + 1])) {
        end += 2;
        while (end < value.size() && isDigit(value[end])) {
            ++end;
        }
    }
    const auto number = decimal(value.substr(0, end));
    value.remove_prefix(end);
    if (!value.empty() && value.front() == '%') {
        return std::nullopt;
    }
    return number;
}

bool isTrackingPixel(std::string_view source, const AttributeMap& attributes,
                     const std::string* filteredStyle) {
    const auto width = dimension("width", attributes);
    const auto height = dimension("height", attributes);
    if (width && height && *width < 4 && *height < 4) {
        return true;
    }
    if ((width && *width < 2) || (height && *height < 2)) {
        return true;
    }
    if (const std::string* style = attributes.find("style")) {
        // The style the browser applies: references decoded, then filtered
        // as the sanitizer writes it (CSS escapes decoded, comments removed),
        // read without any CSS white space.
        std::string css = text::asciiLowercased(
            filteredStyle ? *filteredStyle : sanitizeCSS(decodeEntities(*style)));
        std::erase_if(css, isWhitespace);
        if (containsAny(css, hidingDeclarations) || hidesByNumbers(css)) {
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
    // The rest as written, and as the browser reads it (a backslash in the
    // path is a slash there, a percent-encoded host is decoded).
    for (std::string_view rest :
         {std::string_view(lowered), std::string_view(url->absoluteString())}) {
        if (const size_t at = rest.find(*host); at != std::string_view::npos) {
            rest.remove_prefix(at + host->size());
        }
        if (containsAny(rest, trackerPathFragments)) {
            return true;
        }
    }
    return false;
}

} // namespace qp::HTMLSanitizer
