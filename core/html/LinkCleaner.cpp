#include "html/LinkCleaner.hpp"

#include "util/AsciiText.hpp"
#include "util/Graphemes.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

namespace qp::LinkCleaner {

namespace {

// These are matched against the lower-cased name, so "UTM_Source" goes too, as does any parameter
// that begins with one of them, whatever follows.
constexpr std::string_view trackingPrefixes[] = {"utm_", "pk_", "mtm_"};

// The host's labels, without the empty ones (a trailing dot, "a..b").
std::vector<std::string_view> labels(std::string_view host) {
    return text::splitSkippingEmpty(host, '.');
}

// Joins parts from index `from` onward with dots; a `from` equal to parts.size() gives an empty
// string.
std::string join(const std::vector<std::string_view>& parts, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < parts.size(); ++i) {
        if (i > from) {
            out.push_back('.');
        }
        out.append(parts[i]);
    }
    return out;
}

// The user-perceived characters of text, each judged by its first scalar.
std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    // Each piece runs from the previous end to the next, so the pieces cover the text without gaps
    // or overlap.
    for (std::size_t end : text::graphemeEnds(text)) {
        result.push_back(text.substr(start, end - start));
        start = end;
    }
    return result;
}

bool isLetter(std::string_view character) {
    int32_t offset = 0;
    UChar32 c = 0;
    // Only the first code point is decoded; U8_NEXT yields a negative value for malformed UTF-8,
    // which counts as not a letter.
    U8_NEXT(reinterpret_cast<const uint8_t*>(character.data()), offset,
            static_cast<int32_t>(character.size()), c);
    return c >= 0 && u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

// An empty text has no characters and so counts as all letters; hostShownInText checks the length
// separately.
bool allLetters(std::string_view text) {
    for (std::string_view character : characters(text)) {
        if (!isLetter(character)) {
            return false;
        }
    }
    return true;
}

// Characters a reader does not see or that only reorder what is shown:
// zero-width characters, soft hyphens, bidirectional overrides and isolates.
bool isInvisible(UChar32 c) {
    // The Cf category covers the bidirectional marks, overrides and isolates; the
    // default-ignorable property adds the zero-width and other ignorable code points.
    return u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
           u_charType(c) == U_FORMAT_CHAR;
}

// Punctuation, quotes and brackets that may stand around a site name in
// running text: "(bank.example)", "“bank.example”", "<bank.example>", "bank.example,".
bool isSurrounding(UChar32 c) {
    // Whitespace counts too, so any mix of spaces and punctuation is stripped from the ends:
    // "bank.example." loses its final dot because '.' is punctuation.
    return u_ispunct(c) || c == '<' || c == '>' || u_isUWhiteSpace(c);
}

// The link text as a reader takes it in: compatibility forms folded (NFKC,
// so fullwidth letters and dots are plain ones), the ideographic full stops
// that host names read as dots made dots, invisible and bidirectional
// formatting characters dropped, and the punctuation around it trimmed.
std::string textAsRead(std::string_view linkText) {
    const UNormalizer2* nfkc = nullptr;
    UErrorCode status = U_ZERO_ERROR;
    // If the NFKC instance cannot be had, the text stays unnormalised and the later steps still
    // run.
    nfkc = unorm2_getNFKCInstance(&status);
    std::u16string text = utf8::toUtf16(linkText);
    if (U_SUCCESS(status) && nfkc != nullptr && !text.empty()) {
        // The first attempt gets twice the length plus slack, because NFKC can expand text (one
        // ligature into several letters).
        std::u16string normalized(text.size() * 2 + 16, u'\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            status = U_ZERO_ERROR;
            const int32_t length = unorm2_normalize(
                nfkc, reinterpret_cast<const UChar*>(text.data()),
                static_cast<int32_t>(text.size()), reinterpret_cast<UChar*>(normalized.data()),
                static_cast<int32_t>(normalized.size()), &status);
            // On overflow, unorm2_normalize reports the length it needs, so the second attempt has
            // exactly that size; any other failure keeps the text as it was.
            if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
                normalized.assign(static_cast<std::size_t>(length), u'\0');
                continue;
            }
            if (U_SUCCESS(status)) {
                normalized.resize(static_cast<std::size_t>(length));
                text = std::move(normalized);
            }
            break;
        }
    }
    std::vector<UChar32> kept;
    kept.reserve(text.size());
    // U16_NEXT moves i past one code point, so a surrogate pair counts as one.
    for (std::size_t i = 0; i < text.size();) {
        UChar32 c = 0;
        U16_NEXT(text.data(), i, text.size(), c);
        if (c == 0x3002 || c == 0xFF61) {
            c = '.';
        }
        if (!isInvisible(c)) {
            kept.push_back(c);
        }
    }
    std::size_t begin = 0;
    std::size_t end = kept.size();
    // Trimming comes after the invisible characters are removed, so a zero-width space between a
    // bracket and the name cannot stop it.
    while (begin < end && isSurrounding(kept[begin])) {
        ++begin;
    }
    while (end > begin && isSurrounding(kept[end - 1])) {
        --end;
    }
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        utf8::append(out, static_cast<char32_t>(kept[i]));
    }
    return out;
}

// A label as a reader sees it: an internationalised ("xn--") label in its
// Unicode form, any other as it is.
std::string shownLabel(std::string_view label) {
    // Labels without the prefix come back unchanged; the test is case-sensitive, and both callers
    // pass lower-cased hosts.
    if (!label.starts_with("xn--")) {
        return std::string(label);
    }
    // The converter is opened once, on first use, and kept for the rest of the program; if opening
    // fails, every "xn--" label is shown as written.
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* instance = uidna_openUTS46(UIDNA_DEFAULT, &status);
        return U_SUCCESS(status) ? instance : nullptr;
    }();
    if (idna == nullptr) {
        return std::string(label);
    }
    // The buffer holds four bytes per input byte plus slack; if the result does not fit, the
    // failure status makes the function return the label as written.
    std::string out(label.size() * 4 + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_labelToUnicodeUTF8(idna, label.data(), static_cast<int32_t>(label.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &info, &status);
    // On any IDNA error the label keeps its "xn--" form, and its hyphens then fail the all-letters
    // test in hostShownInText.
    if (U_FAILURE(status) || info.errors != 0 || length <= 0) {
        return std::string(label);
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
}

} // namespace

Warning Warning::mismatchedText(std::string shown, std::string actual) {
    Warning warning;
    warning.kind = Kind::mismatchedText;
    warning.shown = std::move(shown);
    warning.actual = std::move(actual);
    return warning;
}

Warning Warning::punycode(std::string host) {
    Warning warning;
    warning.kind = Kind::punycode;
    warning.host = std::move(host);
    return warning;
}

Warning Warning::ipAddress(std::string host) {
    Warning warning;
    warning.kind = Kind::ipAddress;
    warning.host = std::move(host);
    return warning;
}

// kind defaults to insecure, so a default-constructed Warning is exactly this one.
Warning Warning::insecure() {
    return Warning{};
}

std::string Warning::message() const {
    // Kind::insecure breaks out of the switch to the final return, which also serves any value
    // outside the enumerators.
    switch (kind) {
    case Kind::mismatchedText:
        return "The link text shows \u201C" + shown + "\u201D but it actually goes to \u201C" +
               actual + "\u201D.";
    case Kind::punycode:
        return "The address \u201C" + host +
               "\u201D uses international characters that can imitate another site.";
    case Kind::ipAddress:
        return "The link points to a raw IP address (" + host + ") instead of a named site.";
    case Kind::insecure:
        break;
    }
    return "The link is not encrypted (http).";
}

// The set is built once, on the first call; its views point at string literals, so they stay
// valid. Entries are lower-case because isTrackingParameter looks up the lower-cased name.
const std::unordered_set<std::string_view>& trackingParameters() {
    static const std::unordered_set<std::string_view> names = {
        "fbclid",
        "gclid",
        "gclsrc",
        "dclid",
        "gbraid",
        "wbraid",
        "msclkid",
        "mc_eid",
        "mc_cid",
        "_hsenc",
        "_hsmi",
        "__hssc",
        "__hstc",
        "__hsfp",
        "hsctatracking",
        "mkt_tok",
        "yclid",
        "igshid",
        "vero_id",
        "vero_conv",
        "oly_enc_id",
        "oly_anon_id",
        "rb_clickid",
        "s_cid",
        "ml_subscriber",
        "ml_subscriber_hash",
        "ck_subscriber_id",
        "trk",
        "trkcampaign",
        "sc_campaign",
        "sc_channel",
        "sc_content",
        "sc_medium",
        "sc_outcome",
        "sc_geo",
        "sc_country",
        "__s",
        "ref_src",
        "spm",
        "si",
    };
    return names;
}

// This set is consulted only when the last label has two characters, as with "ac" in
// "example.ac.uk".
const std::unordered_set<std::string_view>& secondLevelLabels() {
    static const std::unordered_set<std::string_view> names = {
        "co", "com", "net", "org", "gov", "ac", "edu", "ne", "or", "go", "gob", "nic",
    };
    return names;
}

// For example, "Utm_Medium" becomes "utm_medium" and matches a prefix, "FBCLID" becomes "fbclid"
// and is found in the set, and "ref" is kept.
bool isTrackingParameter(std::string_view name) {
    const std::string lower = text::lowercased(name);
    for (std::string_view prefix : trackingPrefixes) {
        if (lower.starts_with(prefix)) {
            return true;
        }
    }
    return trackingParameters().contains(lower);
}

URL clean(const URL& url) {
    // A URL without a query has nothing to strip and is returned unchanged.
    const auto& query = url.query();
    if (!query) {
        return url;
    }
    // Kept items stay exactly as written: decoding and re-encoding them could
    // change what the site reads (a "+" that means a space, say).
    std::string kept;
    bool anyItem = false;
    bool removed = false;
    std::string_view rest = *query;
    // The loop splits on every "&". The last item is the text after the final "&", so the loop
    // breaks only after handling it. Empty items ("a=1&&b=2") disappear when the query is rebuilt.
    while (true) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        if (!item.empty()) {
            anyItem = true;
            // Only the name decides whether an item goes; the value is never examined, so
            // "ref=fbclid" stays.
            const std::string_view rawName = item.substr(0, item.find('='));
            // A name is decoded only when it contains "%", so "utm%5Fsource" is caught as
            // "utm_source"; if decoding fails, the raw name is tested instead.
            const auto name = rawName.find('%') == std::string_view::npos
                                  ? std::nullopt
                                  : URL::percentDecoded(rawName);
            if (isTrackingParameter(name ? std::string_view(*name) : rawName)) {
                removed = true;
            } else {
                if (!kept.empty()) {
                    kept.push_back('&');
                }
                kept.append(item);
            }
        }
        if (amp == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(amp + 1);
    }
    // Returning the original object keeps its text byte for byte, so "a=1&&b=2" keeps its empty
    // item when nothing in it was tracking.
    if (!anyItem || !removed) {
        return url;
    }
    // For example, "?utm_source=x&id=7" becomes "?id=7", and removing every item drops the "?". If
    // the rebuilt URL is rejected, the original comes back uncleaned.
    const auto rebuilt =
        kept.empty() ? url.withQuery(std::nullopt) : url.withQuery(std::string_view(kept));
    return rebuilt ? *rebuilt : url;
}

bool isIPAddress(std::string_view host) {
    // Any colon in the host is taken as an IPv6 literal.
    if (host.find(':') != std::string_view::npos) {
        return true;
    }
    // Empty labels are skipped, so "10.0.0.1." is judged by its last label, "1". An empty host, or
    // one made only of dots, has no labels and is not an address.
    const auto parts = labels(host);
    if (parts.empty()) {
        return false;
    }
    return !allLetters(parts.back());
}

std::optional<std::string> hostShownInText(std::string_view linkText) {
    // For example, "(Bank.Example)" reads as "bank.example" at this point.
    std::string shown = text::lowercased(text::trimWhitespaceAndNewlines(textAsRead(linkText)));
    // A space means prose rather than a site name, and text without a dot cannot name a host such
    // as "bank.example".
    if (shown.empty() || shown.find(' ') != std::string::npos ||
        shown.find('.') == std::string::npos) {
        return std::nullopt;
    }
    // Bare names get a scheme so the URL parser can find a host: "bank.example/login" then parses
    // with the host "bank.example".
    if (shown.find("://") == std::string::npos) {
        shown.insert(0, "https://");
    }
    const auto url = URL::parse(shown);
    if (!url || !url->host()) {
        return std::nullopt;
    }
    std::string host = *url->host();
    if (host.find('.') == std::string::npos) {
        return std::nullopt;
    }
    const auto parts = labels(host);
    if (parts.size() < 2) {
        return std::nullopt;
    }
    // Judged as shown: a top-level label in look-alike letters of another
    // script ("bank.сom" in Cyrillic) is letters, not its "xn--" form.
    const std::string last = shownLabel(parts.back());
    // The shown top-level label must be at least two characters, all letters. That rejects "1.5"
    // and "v2.0" and lets "bank.de" through.
    if (characters(last).size() < 2 || !allLetters(last)) {
        return std::nullopt;
    }
    return host;
}

std::string registrableDomain(std::string_view host) {
    // Lower-casing happens first so that the comparison in warnings ignores case.
    const std::string lower = text::lowercased(host);
    const auto parts = labels(lower);
    // Hosts of one or two labels are their own registrable domain.
    if (parts.size() < 3) {
        return join(parts, 0);
    }
    const std::size_t n = parts.size();
    if (secondLevelLabels().contains(parts[n - 2]) && characters(parts[n - 1]).size() == 2) {
        return join(parts, n - 3);
    }
    return join(parts, n - 2);
}

std::vector<Warning> warnings(const LinkRecord& link) {
    std::vector<Warning> result;
    const std::string scheme = text::lowercased(link.url.scheme());
    // Links with any other scheme, mailto included, get no warnings at all.
    if (scheme != "http" && scheme != "https") {
        return result;
    }
    // A URL without a host is judged as the empty host, which only the comparison with the link
    // text can flag.
    const std::string host = text::lowercased(link.url.host().value_or(""));
    if (scheme == "http") {
        result.push_back(Warning::insecure());
    }
    // At most one punycode warning is added, however many labels carry the prefix.
    for (std::string_view label : labels(host)) {
        if (label.starts_with("xn--")) {
            result.push_back(Warning::punycode(host));
            break;
        }
    }
    if (isIPAddress(host)) {
        result.push_back(Warning::ipAddress(host));
    }
    if (const auto user = link.url.user(); user && !user->empty()) {
        result.push_back(Warning::mismatchedText(*user, host));
    }
    // The comparison is by registrable domain. "bank.example" shown over
    // "bank.example.other.example" warns, because the latter reduces to "other.example".
    if (const auto shown = hostShownInText(link.text);
        shown && registrableDomain(*shown) != registrableDomain(host)) {
        result.push_back(Warning::mismatchedText(*shown, host));
    }
    return result;
}

} // namespace qp::LinkCleaner
