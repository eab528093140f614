#include "net/RequestSecrets.hpp"

#include "util/Base64.hpp"
#include "util/Hex.hpp"
#include "util/PercentEncoding.hpp"
#include "util/URL.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace qp {

namespace {

constexpr std::string_view replacement = "\u2026";
constexpr std::size_t minimumSecretBytes = 4;
// The longest a JSON escape writes one byte as ("\u00e9" is six bytes for
// two; "\u0041" six for one): a secret written that way is at most this many
// times its length.
constexpr std::size_t longestEscapeRatio = 6;

// Splits "a=1&b=2" (a query or a form body) and hands on each name and
// value, percent-decoded where that decodes, as written otherwise.
template <typename Visit> void forEachField(std::string_view fields, Visit visit) {
    while (!fields.empty()) {
        const auto amp = fields.find('&');
        const std::string_view item = fields.substr(0, amp);
        if (const auto eq = item.find('='); eq != std::string_view::npos) {
            const std::string_view rawName = item.substr(0, eq);
            const std::string_view rawValue = item.substr(eq + 1);
            const std::string name = percent::decodeStrict(rawName).value_or(std::string(rawName));
            visit(name, rawValue);
        }
        if (amp == std::string_view::npos) {
            break;
        }
        fields.remove_prefix(amp + 1);
    }
}

// A text with its escapes decoded, each decoded byte remembering the span of
// the written text it came from.
struct DecodedText {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::size_t>> from;

    void push(char byte, std::size_t begin, std::size_t end) {
        bytes.push_back(byte);
        from.emplace_back(begin, end);
    }
    void push(std::string_view pieces, std::size_t begin, std::size_t end) {
        for (const char byte : pieces) {
            push(byte, begin, end);
        }
    }
};

// The four hex digits of a "\u" escape at `at`, if they are there.
std::optional<char32_t> unicodeEscapeAt(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return std::nullopt;
    }
    char32_t value = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hex::digitValue(text[i]);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
}

// JSON's string escapes decoded wherever they stand; anything that is no
// escape is kept as written.
DecodedText jsonDecoded(std::string_view text) {
    DecodedText out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out.push(text[i], i, i + 1);
            ++i;
            continue;
        }
        if (const auto unit = unicodeEscapeAt(text, i)) {
            char32_t scalar = *unit;
            std::size_t end = i + 6;
            if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                const auto low = unicodeEscapeAt(text, end);
                if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                    scalar = 0x10000 + ((scalar - 0xD800) << 10) + (*low - 0xDC00);
                    end += 6;
                }
            }
            if (scalar >= 0xD800 && scalar <= 0xDFFF) {
                scalar = 0xFFFD;
            }
            std::string encoded;
            utf8::append(encoded, scalar);
            out.push(encoded, i, end);
            i = end;
            continue;
        }
        static constexpr std::string_view escaped = "\"\\/bfnrt";
        static constexpr std::string_view meant = "\"\\/\b\f\n\r\t";
        if (const auto found = escaped.find(text[i + 1]); found != std::string_view::npos) {
            out.push(meant[found], i, i + 2);
            i += 2;
            continue;
        }
        out.push(text[i], i, i + 1);
        ++i;
    }
    return out;
}

DecodedText percentDecoded(std::string_view text) {
    DecodedText out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '%' && i + 2 < text.size() && hex::digitValue(text[i + 1]) >= 0 &&
            hex::digitValue(text[i + 2]) >= 0) {
            out.push(
                static_cast<char>(hex::digitValue(text[i + 1]) * 16 + hex::digitValue(text[i + 2])),
                i, i + 3);
            i += 3;
            continue;
        }
        out.push(text[i], i, i + 1);
        ++i;
    }
    return out;
}

using Spans = std::vector<std::pair<std::size_t, std::size_t>>;

void findAll(std::string_view text, const std::vector<std::string>& forms, Spans& found) {
    for (const auto& form : forms) {
        for (auto at = text.find(form); at != std::string_view::npos;
             at = text.find(form, at + 1)) {
            found.emplace_back(at, at + form.size());
        }
    }
}

void findAllDecoded(const DecodedText& decoded, const std::vector<std::string>& forms,
                    Spans& found) {
    Spans inDecoded;
    findAll(decoded.bytes, forms, inDecoded);
    for (const auto& [begin, end] : inDecoded) {
        found.emplace_back(decoded.from[begin].first, decoded.from[end - 1].second);
    }
}

// The text's lines joined: each line break left out with the blanks on
// either side of it (a folded line), JSON escapes decoded first so that an
// escaped line break counts as one. Blanks inside a line stay, so that a
// short secret is not found across two ordinary words.
std::string joinedLines(std::string_view text) {
    std::string out;
    bool afterBreak = false;
    for (const char byte : jsonDecoded(text).bytes) {
        const bool blank = byte == ' ' || byte == '\t';
        if (byte == '\r' || byte == '\n' || byte == '\f' || byte == '\v') {
            while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
                out.pop_back();
            }
            afterBreak = true;
            continue;
        }
        if (blank && afterBreak) {
            continue;
        }
        afterBreak = false;
        out.push_back(byte);
    }
    return out;
}

std::string urlAlphabet(std::string text) {
    std::replace(text.begin(), text.end(), '+', '-');
    std::replace(text.begin(), text.end(), '/', '_');
    return text;
}

} // namespace

bool RequestSecrets::isSecretField(std::string_view name) {
    static constexpr std::array<std::string_view, 12> names{
        "access_token", "refresh_token", "id_token", "token",     "client_secret",
        "code",         "code_verifier", "password", "assertion", "client_assertion",
        "device_code",  "key",
    };
    const std::string lower = text::asciiLowercased(name);
    return std::find(names.begin(), names.end(), lower) != names.end();
}

RequestSecrets::RequestSecrets(const HTTPRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (!text::equalsIgnoringAsciiCase(name, "Authorization") &&
            !text::equalsIgnoringAsciiCase(name, "Proxy-Authorization")) {
            continue;
        }
        add(value);
        // "Bearer <token>", "Basic <base64 of user:password>".
        const auto space = value.find(' ');
        if (space == std::string::npos) {
            continue;
        }
        const std::string_view credentials =
            text::trimmedSpacesAndTabsView(std::string_view(value).substr(space + 1));
        add(credentials);
        if (text::equalsIgnoringAsciiCase(std::string_view(value).substr(0, space), "Basic")) {
            if (const auto decoded = base64::decode(credentials)) {
                add(*decoded);
                if (const auto colon = decoded->find(':'); colon != std::string::npos) {
                    add(std::string_view(*decoded).substr(colon + 1));
                }
            }
        }
    }
    const auto addField = [this](std::string_view name, std::string_view rawValue) {
        if (isSecretField(name)) {
            add(rawValue);
            if (const auto decoded = percent::decodeStrict(rawValue)) {
                add(*decoded);
            }
        }
    };
    if (const auto url = URL::parse(request.url)) {
        if (const auto password = url->password()) {
            add(*password);
        }
        if (const auto& query = url->query()) {
            forEachField(*query, addField);
        }
    }
    forEachField(request.body, addField);
}

void RequestSecrets::addSpelling(std::vector<std::string>& into, std::string spelling) {
    if (spelling.size() < minimumSecretBytes ||
        std::find(into.begin(), into.end(), spelling) != into.end()) {
        return;
    }
    const auto at = std::find_if(into.begin(), into.end(), [&](const std::string& other) {
        return other.size() < spelling.size();
    });
    into.insert(at, std::move(spelling));
}

void RequestSecrets::add(std::string_view secret) {
    // A value this short is no credential anyone issues, and replacing it
    // would garble every word that contains it.
    if (secret.size() < minimumSecretBytes) {
        return;
    }
    addSpelling(decodedForms_, std::string(secret));
    // Base64 of the secret alone, and the characters that only its bytes
    // decide wherever it starts inside a longer base64 text (a SASL blob):
    // each of three alignments gives one such run.
    const std::string encoded = base64::encode(secret);
    const std::string unpadded = encoded.substr(0, encoded.find('='));
    addSpelling(decodedForms_, encoded);
    addSpelling(decodedForms_, urlAlphabet(encoded));
    addSpelling(decodedForms_, unpadded);
    addSpelling(decodedForms_, urlAlphabet(unpadded));
    for (std::size_t shift = 0; shift < 3; ++shift) {
        const std::string shifted = base64::encode(std::string(shift, '\0') + std::string(secret));
        const std::size_t first = (8 * shift + 5) / 6;
        const std::size_t last = 8 * (shift + secret.size()) / 6;
        std::string run = shifted.substr(first, last - first);
        addSpelling(decodedForms_, urlAlphabet(run));
        addSpelling(decodedForms_, std::move(run));
    }
    // As hexadecimal digits, in either case.
    addSpelling(decodedForms_, hex::encode(secret, hex::Case::lower));
    addSpelling(decodedForms_, hex::encode(secret, hex::Case::upper));
    // As a form body or query writes it, and as JSON may escape it.
    addSpelling(writtenForms_, percent::encode(secret, percent::isUnreserved));
    if (secret.find('/') != std::string_view::npos) {
        std::string escaped;
        for (char c : secret) {
            if (c == '/') {
                escaped.push_back('\\');
            }
            escaped.push_back(c);
        }
        addSpelling(writtenForms_, std::move(escaped));
    }
}

std::string RequestSecrets::redactPrefix(std::string_view text, std::size_t limit) const {
    limit = std::min(limit, text.size());
    if (decodedForms_.empty()) {
        return std::string(text.substr(0, limit));
    }
    // A secret that starts before the limit is looked for whole, however it
    // is written.
    const std::size_t longest = decodedForms_.front().size();
    const std::string_view window = text.substr(0, limit + longest * longestEscapeRatio);

    Spans spans;
    findAll(window, decodedForms_, spans);
    findAll(window, writtenForms_, spans);
    if (window.find('\\') != std::string_view::npos) {
        findAllDecoded(jsonDecoded(window), decodedForms_, spans);
    }
    if (window.find('%') != std::string_view::npos) {
        findAllDecoded(percentDecoded(window), decodedForms_, spans);
    }
    std::sort(spans.begin(), spans.end());

    std::string out;
    std::size_t i = 0;
    bool replacing = false;
    for (const auto& [begin, end] : spans) {
        if (begin >= limit) {
            break;
        }
        if (replacing && end <= i) {
            continue;
        }
        // Overlapping finds make one replacement.
        if (!replacing || begin > i) {
            out.append(window.substr(i, begin - i));
            out.append(replacement);
        }
        i = std::max(i, end);
        replacing = true;
    }
    if (i < limit) {
        out.append(window.substr(i, limit - i));
    }

    // What is left must hold no secret, also where a replacement meets the
    // text around it, and even with its line breaks taken out (percent
    // escapes too may be split).
    const std::string joined = joinedLines(out);
    const std::string joinedDecoded =
        joined.find('%') == std::string::npos ? std::string() : percentDecoded(joined).bytes;
    for (const auto& form : decodedForms_) {
        if (joined.find(form) != std::string::npos || out.find(form) != std::string::npos ||
            joinedDecoded.find(form) != std::string::npos) {
            return std::string(withheld);
        }
    }
    return out;
}

std::string RequestSecrets::redact(std::string_view text) const {
    return redactPrefix(text, text.size());
}

} // namespace qp
