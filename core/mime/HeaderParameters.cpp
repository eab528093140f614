/*
 * Parses a structured header value. tokenize cuts it at unquoted semicolons; the constructor
 * lower-cases the first token as the value and reads each later name=value token, unquoting its
 * value. A trailing "*" marks an RFC 2231 extended value, which is decoded at once. A "name*N"
 * form is held by section number until all tokens are read, then joined by joinSections, but only
 * for names that no plain or extended parameter has already set.
 */
#include "mime/HeaderParameters.hpp"

#include "mime/MIMELimits.hpp"
#include "mime/MailEncoding.hpp"
#include "util/UnicodeText.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace qp {

namespace {

struct Section {
    std::string raw;
    bool extended = false;
};

// At most nine digits, so the value stays below 2^32. A name whose suffix after the star is not
// such a number is stored whole, star included, as a plain parameter.
std::optional<std::uint32_t> sectionNumber(std::string_view text) {
    if (text.empty() || text.size() > mime_limits::maxParameterSectionDigits) {
        return std::nullopt;
    }
    std::uint32_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        n = n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n;
}

std::string unquote(std::string raw) {
    if (raw.size() < 2 || raw.front() != '"' || raw.back() != '"') {
        return raw;
    }
    std::string out;
    out.reserve(raw.size() - 2);
    for (size_t i = 1; i + 1 < raw.size(); ++i) {
        // Drops a backslash only before a quote that is not the closing one; every other backslash
        // stays.
        if (raw[i] == '\\' && i + 2 < raw.size() && raw[i + 1] == '"') {
            continue;
        }
        out.push_back(raw[i]);
    }
    return out;
}

// "charset'language'text": the charset ("utf-8" when empty or absent) and the
// text. Fewer than two apostrophes leave the value whole.
std::pair<std::string, std::string_view> splitCharsetPrefix(std::string_view raw) {
    const size_t first = raw.find('\'');
    if (first == std::string_view::npos) {
        return {"utf-8", raw};
    }
    const size_t second = raw.find('\'', first + 1);
    if (second == std::string_view::npos) {
        return {"utf-8", raw};
    }
    std::string charset(raw.substr(0, first));
    if (charset.empty()) {
        charset = "utf-8";
    }
    // For utf-8'en'%E2%82%AC this gives utf-8 and %E2%82%AC; the language between the apostrophes
    // is ignored.
    return {std::move(charset), raw.substr(second + 1)};
}

// %XX escapes to bytes. Read as quoted-printable in body mode so that a "%"
// without two hex digits is kept (as "=") instead of failing the value.
std::string percentDecodedBytes(std::string_view text) {
    std::string escaped(text);
    for (char& c : escaped) {
        if (c == '%') {
            c = '=';
        }
    }
    return MailEncoding::decodeQuotedPrintable(escaped, false);
}

// Joins the sections in ascending order. Extended sections that follow each
// other are decoded as one byte run in the charset of section 0: senders cut
// continuations by length, so one multi-byte character can straddle two
// sections and would be garbled if each section were decoded on its own.
std::string joinSections(const std::map<std::uint32_t, Section>& sections) {
    std::string charset = "utf-8";
    std::string out;
    std::string pending;
    auto flush = [&] {
        if (!pending.empty()) {
            out += MailEncoding::decodeText(pending, charset);
            pending.clear();
        }
    };
    // The map yields sections in number order, whatever order they came in. With
    // title*0*=utf-8''%E2%82 and title*1*=%AC, the bytes E2 82 AC are collected and decode to one
    // euro sign.
    for (const auto& [n, section] : sections) {
        if (!section.extended) {
            // A plain section ends the byte run, so the bytes gathered before it are decoded on
            // their own.
            flush();
            out += section.raw;
            continue;
        }
        std::string_view text = section.raw;
        // Only an extended section 0 can set the charset; when there is none, UTF-8 is used.
        // Apostrophes in later sections are kept as text.
        if (n == 0) {
            auto [prefixCharset, rest] = splitCharsetPrefix(section.raw);
            charset = std::move(prefixCharset);
            text = rest;
        }
        pending += percentDecodedBytes(text);
    }
    flush();
    return out;
}

} // namespace

std::vector<std::string> HeaderParameters::tokenize(std::string_view raw) {
    std::vector<std::string> tokens;
    std::string current;
    bool quoted = false;
    bool escaped = false;
    for (char c : raw) {
        // A backslash escapes only inside quotes, and the escaped byte can neither end the quote
        // nor split the token.
        if (escaped) {
            escaped = false;
            current.push_back(c);
            continue;
        }
        if (quoted && c == '\\') {
            escaped = true;
            current.push_back(c);
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            tokens.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    // Pushed even for empty input, so the constructor's tokens.front() always exists.
    tokens.push_back(std::move(current));
    return tokens;
}

std::string HeaderParameters::decodeExtendedValue(std::string_view raw, bool readCharset) {
    std::string charset = "utf-8";
    std::string_view text = raw;
    if (readCharset) {
        auto [prefixCharset, rest] = splitCharsetPrefix(raw);
        charset = std::move(prefixCharset);
        text = rest;
    }
    return MailEncoding::decodeText(percentDecodedBytes(text), charset);
}

HeaderParameters::HeaderParameters(std::string_view raw) {
    const std::vector<std::string> tokens = tokenize(raw);
    value = text::lowercased(text::trimSpacesAndTabs(tokens.front()));

    std::map<std::string, std::map<std::uint32_t, Section>> continued;
    for (size_t i = 1; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        const size_t equals = token.find('=');
        // A token without "=" is ignored.
        if (equals == std::string::npos) {
            continue;
        }
        std::string name = text::lowercased(text::trimSpacesAndTabs(token.substr(0, equals)));
        std::string rawValue = unquote(text::trimSpacesAndTabs(token.substr(equals + 1)));
        bool extended = false;
        if (!name.empty() && name.back() == '*') {
            extended = true;
            name.pop_back();
        }
        const size_t star = name.find('*');
        if (star != std::string::npos) {
            if (auto n = sectionNumber(std::string_view(name).substr(star + 1))) {
                // A later section with the same number replaces an earlier one.
                continued[name.substr(0, star)][*n] = Section{std::move(rawValue), extended};
                continue;
            }
        }
        // A repeated name keeps its last value.
        params[std::move(name)] =
            extended ? decodeExtendedValue(rawValue, true) : std::move(rawValue);
    }
    for (const auto& [name, sections] : continued) {
        if (!params.contains(name)) {
            params[name] = joinSections(sections);
        }
    }
}

} // namespace qp
