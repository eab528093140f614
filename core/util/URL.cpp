/*
 * Parses, normalizes and resolves absolute URLs. splitReference, or splitWebURL for http and
 * https, cuts the text into unjudged Parts. fromParts then checks and normalizes each component
 * into the URL's fields. rebuildText writes the text that equality and hashing compare. resolve
 * builds a new Parts from a reference and this URL's fields and sends it through fromParts again,
 * so a resolved URL meets the same checks as a parsed one. The anonymous namespace holds the
 * character classes, the host rules (registered names, IDNA, IP literals) and dot-segment removal.
 */
#include "util/URL.hpp"

#include "util/Hex.hpp"
#include "util/PercentEncoding.hpp"
#include "util/Utf8.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <limits>
#include <unicode/uidna.h>

namespace qp {

namespace {

// Longest host name handed to IDNA; DNS names stop at 253 octets, so anything
// far beyond is not a host and must not cost time.
constexpr std::size_t maxIDNAInput = 4096;

bool isAlpha(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool isSubDelim(unsigned char c) {
    switch (c) {
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
        return true;
    default:
        return false;
    }
}

// Also checks the part of an IPvFuture literal after its dot, which RFC 3986 gives the same
// characters.
bool isUserInfoChar(unsigned char c) {
    return percent::isUnreserved(c) || isSubDelim(c) || c == ':';
}

// Applied to the host after percent-decoding, so "%" itself is not accepted here.
bool isRegNameChar(unsigned char c) {
    return percent::isUnreserved(c) || isSubDelim(c);
}

// Only ASCII C0 controls and DEL; bytes from 0x80 up are not controls here, so UTF-8 text passes.
bool isControl(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// RFC 3986 §3.1: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
bool isScheme(std::string_view text) {
    // An empty scheme fails, so ":x" has no scheme and cannot parse.
    if (text.empty() || !isAlpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (unsigned char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// The bytes a component may hold unencoded, as a table: components are
// checked byte by byte for every link of every message. Built at compile
// time, so that URLs parsed while other globals are initialised see them.
using ByteSet = std::array<bool, 256>;

// RFC 3986's unreserved characters and sub-delims, plus `extra`.
constexpr ByteSet byteSet(std::string_view extra) {
    ByteSet set{};
    for (unsigned c = 0; c < 256; ++c) {
        set[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    for (std::string_view chars :
         {std::string_view("-._~"), std::string_view("!$&'()*+,;="), extra}) {
        for (char c : chars) {
            set[static_cast<unsigned char>(c)] = true;
        }
    }
    return set;
}

// User info adds ":"; the path adds ":", "@" and "/"; the query and fragment also add "?". No set
// holds "%", so normalizeComponent decides every "%" itself.
constexpr ByteSet userInfoBytes = byteSet(":");
constexpr ByteSet pathBytes = byteSet(":@/");
constexpr ByteSet queryBytes = byteSet(":@/?");

// Keeps well-formed escapes and the characters the component allows, and
// percent-encodes every other byte (a lone "%" becomes "%25"). Control
// characters make the whole URL invalid: they are never part of a link.
std::optional<std::string> normalizeComponent(std::string_view raw, const ByteSet& allowed) {
    // Fast path: no control byte is in any of the sets, so a fully allowed prefix needs no control
    // check. When the prefix is the whole input, the copy is returned as it stands.
    std::size_t i = 0;
    while (i < raw.size() && allowed[static_cast<unsigned char>(raw[i])]) {
        ++i;
    }
    std::string out(raw.substr(0, i));
    if (i == raw.size()) {
        return out;
    }
    // The extra 8 bytes leave room for a few escapes, each of which turns one byte into three.
    out.reserve(raw.size() + 8);
    for (; i < raw.size(); ++i) {
        const auto c = static_cast<unsigned char>(raw[i]);
        if (isControl(c)) {
            return std::nullopt;
        }
        // A valid escape is copied as written, with its digit case kept. A "%" without two hex
        // digits reaches the last branch and is escaped: "a%zz" becomes "a%25zz".
        if (percent::isEscapeAt(raw, i)) {
            out.append(raw.substr(i, 3));
            i += 2;
        } else if (allowed[c]) {
            out.push_back(static_cast<char>(c));
        } else {
            percent::appendEscaped(out, c);
        }
    }
    return out;
}

std::string decodedOrRaw(std::string_view text) {
    // Escapes that decode to UTF-8 are decoded and anything else comes back whole as written:
    // "a%20b" gives "a b", "a%FF" stays "a%FF".
    if (auto decoded = URL::percentDecoded(text)) {
        return *std::move(decoded);
    }
    return std::string(text);
}

const UIDNA* sharedIDNA() {
    // STD3 rules keep IDNA from mapping look-alikes such as U+FF0F (fullwidth
    // solidus) to ASCII delimiters inside what we then call the host.
    static const UIDNA* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI |
                                          UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII,
                                      &status);
        // C++ runs this lambda once, even when first calls overlap. If ICU fails to open, the null
        // pointer is what is kept, and every later IDNA conversion fails.
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

std::optional<std::string> idnaToASCII(std::string_view name) {
    const UIDNA* idna = sharedIDNA();
    if (idna == nullptr || name.size() > maxIDNAInput || !utf8::isValid(name)) {
        return std::nullopt;
    }
    // The first guess is four bytes per input byte plus 64. On overflow ICU reports the length it
    // needs, and the second attempt sizes the buffer to that plus one (300 gives 301).
    std::string out(name.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length =
            uidna_nameToASCII_UTF8(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                                   static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        // ICU reports label problems (bidi, CONTEXTJ, STD3) in info.errors while status can still
        // be a success, so both are checked.
        if (U_FAILURE(status) || info.errors != 0 || length <= 0) {
            return std::nullopt;
        }
        out.resize(static_cast<std::size_t>(length));
        // The result may hold only letters, digits, "-" and ".", so no delimiter can enter the
        // host through the conversion.
        for (unsigned char c : out) {
            if (!(isAlpha(c) || isDigit(c) || c == '-' || c == '.')) {
                return std::nullopt;
            }
        }
        return out;
    }
    // Reached only when the second attempt also overflows.
    return std::nullopt;
}

// A registered name: percent-decoded, then ASCII names are checked against
// RFC 3986's reg-name characters and others converted by IDNA.
std::optional<std::string> normalizeRegName(std::string_view raw) {
    // Raw control bytes fail here. Escapes that decode to controls fail the reg-name check below.
    for (unsigned char c : raw) {
        if (isControl(c)) {
            return std::nullopt;
        }
    }
    // Decoding runs only when a "%" is present. A malformed escape such as "ex%2" makes the whole
    // host fail.
    auto decoded = raw.find('%') == std::string_view::npos
                       ? std::optional<std::string>(std::string(raw))
                       : percent::decodeStrict(raw);
    if (!decoded) {
        return std::nullopt;
    }
    // Each ASCII byte must be a reg-name character, but one byte at or above 0x80 sends the whole
    // name to IDNA.
    bool ascii = true;
    for (unsigned char c : *decoded) {
        if (c >= 0x80) {
            ascii = false;
        } else if (!isRegNameChar(c)) {
            return std::nullopt;
        }
    }
    // ASCII names come back as decoded, with their case kept: "Ex%41mple.com" gives "ExAmple.com".
    // Only non-ASCII names are lower-cased and converted by IDNA.
    if (ascii) {
        return decoded;
    }
    return idnaToASCII(*decoded);
}

// The inside of "[...]": an IPv6 address or RFC 3986's IPvFuture.
bool isIPLiteral(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    // IPvFuture is "v", one or more hex digits, ".", then one or more user-info characters. "v1.x"
    // passes; "v.x" (dot at 1) and "v1." fail.
    if (text[0] == 'v' || text[0] == 'V') {
        const auto dot = text.find('.');
        if (dot == std::string_view::npos || dot == 1 || dot + 1 == text.size()) {
            return false;
        }
        for (std::size_t i = 1; i < dot; ++i) {
            if (!hex::isDigit(static_cast<unsigned char>(text[i]))) {
                return false;
            }
        }
        for (std::size_t i = dot + 1; i < text.size(); ++i) {
            if (!isUserInfoChar(static_cast<unsigned char>(text[i]))) {
                return false;
            }
        }
        return true;
    }
    // 45 characters is the longest IPv6 text form (with an embedded IPv4 part), so longer input is
    // rejected before the copy.
    if (text.size() > 45) {
        return false;
    }
    // inet_pton needs a NUL-terminated string, which a string_view does not give.
    const std::string address(text);
    unsigned char buffer[16];
    return inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// RFC 3986 §5.2.4.
std::string removeDotSegments(std::string_view path) {
    // The input is copied because the "/." and "/.." cases rewrite it in place; pos moves forward
    // instead of erasing from the front. "/a/b/../c" gives "/a/c".
    std::string input(path);
    std::string output;
    std::size_t pos = 0; // start of the unread input
    auto rest = [&] {
        return std::string_view(input).substr(pos);
    };
    // Removes the last "/" and everything after it; with no "/", it clears the output.
    auto dropLastSegment = [&] {
        const auto slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (pos < input.size()) {
        const std::string_view in = rest();
        // A leading "../" or "./" is discarded.
        if (in.starts_with("../")) {
            pos += 3;
        } else if (in.starts_with("./")) {
            pos += 2;
        } else if (in.starts_with("/./")) {
            // Skipping two bytes leaves "/" at the front, so "/./x" reads on as "/x".
            pos += 2;
        } else if (in == "/.") {
            // A final "/." becomes "/", which the next round appends as the last segment.
            input.replace(pos, 2, "/");
        } else if (in.starts_with("/../")) {
            // "/../x" reads on as "/x", and the segment written before it is removed.
            pos += 3;
            dropLastSegment();
        } else if (in == "/..") {
            input.replace(pos, 3, "/");
            dropLastSegment();
        } else if (in == "." || in == "..") {
            // A bare "." or ".." ends the input with nothing appended.
            pos = input.size();
        } else {
            // The search starts at 1, so a segment carries its own leading "/" up to the next "/".
            const auto next = in.find('/', 1);
            const auto length = next == std::string_view::npos ? in.size() : next;
            output.append(in.substr(0, length));
            pos += length;
        }
    }
    return output;
}

// The schemes read as browsers read them (see splitWebURL).
bool isWebScheme(std::string_view scheme) {
    // Only 4- and 5-byte names can match, so longer ones cost no copy. The match ignores ASCII
    // case, so "HTTPS" counts.
    if (scheme.size() != 4 && scheme.size() != 5) {
        return false;
    }
    std::string lower(scheme);
    for (char& c : lower) {
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return lower == "http" || lower == "https";
}

} // namespace

struct URL::Parts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

// RFC 3986 §3 / appendix B: splits a URI reference into its five components
// without judging them.
URL::Parts URL::splitReference(std::string_view text) {
    URL::Parts parts;
    // A scheme exists only when the first of ":/?#" is a ":" and the text before it is a valid
    // scheme. In "a/b:c" the "/" comes first, so the whole text is a path.
    const auto delimiter = text.find_first_of(":/?#");
    if (delimiter != std::string_view::npos && text[delimiter] == ':' &&
        isScheme(text.substr(0, delimiter))) {
        parts.scheme = std::string(text.substr(0, delimiter));
        text.remove_prefix(delimiter + 1);
        if (isWebScheme(*parts.scheme)) {
            return splitWebURL(std::move(parts), text);
        }
    }
    // The fragment is cut first, so a "?" inside it stays there: "x?a#b?c" gives query "a" and
    // fragment "b?c".
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const auto slash = text.find('/');
        parts.authority = std::string(text.substr(0, slash));
        // An authority with no "/" after it leaves an empty path: "//h?q" gives authority "h" and
        // path "".
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    parts.path = std::string(text);
    return parts;
}

// The rest of an http or https URL after "scheme:", as a browser reads it:
// every slash and backslash after the colon is skipped, the authority runs to
// the first slash, backslash, "?" or "#", and a backslash in the path is a
// slash. "https:evil.example", "https:/evil.example" and "https:\\evil.example"
// all lead to evil.example.
URL::Parts URL::splitWebURL(Parts parts, std::string_view text) {
    if (const auto hash = text.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(text.substr(hash + 1));
        text = text.substr(0, hash);
    }
    // When the rest is only slashes, the authority is empty and fromParts rejects the URL for
    // having no host.
    const auto authorityStart = text.find_first_not_of("/\\");
    text.remove_prefix(authorityStart == std::string_view::npos ? text.size() : authorityStart);
    const auto authorityEnd = text.find_first_of("/\\?");
    parts.authority = std::string(text.substr(0, authorityEnd));
    text.remove_prefix(authorityEnd == std::string_view::npos ? text.size() : authorityEnd);
    // Only the path has its backslashes turned into slashes; a backslash in the query stays and is
    // escaped later.
    if (const auto question = text.find('?'); question != std::string_view::npos) {
        parts.query = std::string(text.substr(question + 1));
        text = text.substr(0, question);
    }
    parts.path = std::string(text);
    std::replace(parts.path.begin(), parts.path.end(), '\\', '/');
    return parts;
}

std::optional<URL> URL::fromParts(const Parts& parts) {
    // Parts built by resolve can carry the scheme of the reference, so the scheme is checked here
    // as well.
    if (!parts.scheme || !isScheme(*parts.scheme)) {
        return std::nullopt;
    }
    URL url;
    url.scheme_.reserve(parts.scheme->size());
    // Only ASCII upper-case letters are lowered: "HTTP" becomes "http".
    for (unsigned char c : *parts.scheme) {
        url.scheme_.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    }

    if (parts.authority) {
        url.hasAuthority_ = true;
        std::string_view authority = *parts.authority;
        // The last "@" ends the user info, as browsers read it, so the host
        // we report is the one a browser would contact.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            // "@" is not in the user-info set, so in "a@b@h" the user info "a@b" is written
            // "a%40b".
            url.userInfo_ = normalizeComponent(authority.substr(0, at), userInfoBytes);
            if (!url.userInfo_) {
                return std::nullopt;
            }
            authority.remove_prefix(at + 1);
        }
        std::string_view portText;
        bool hasPort = false;
        // A "[" must close with "]" around an IPv6 or IPvFuture literal, followed by nothing or by
        // ":" and a port. "[::1]x" fails. The host is kept without brackets and with its case
        // unchanged.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos || !isIPLiteral(authority.substr(1, close - 1))) {
                return std::nullopt;
            }
            url.host_ = std::string(authority.substr(1, close - 1));
            url.ipLiteral_ = true;
            const auto after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after[0] != ':') {
                    return std::nullopt;
                }
                hasPort = true;
                portText = after.substr(1);
            }
        } else {
            std::string_view hostText = authority;
            // The last ":" starts the port, so "h:80" gives host "h". In "a:b:80" the host "a:b"
            // then fails the reg-name check.
            if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
                hostText = authority.substr(0, colon);
                portText = authority.substr(colon + 1);
                hasPort = true;
            }
            auto host = normalizeRegName(hostText);
            if (!host) {
                return std::nullopt;
            }
            url.host_ = *std::move(host);
        }
        // A browser opens no http(s) URL without a host; neither do we judge one.
        if (url.host_.empty() && isWebScheme(url.scheme_)) {
            return std::nullopt;
        }
        // An empty port ("h:") is accepted and leaves port_ unset. The value is checked after each
        // digit, so "65536" fails at its last digit and a long run of digits cannot overflow.
        if (hasPort && !portText.empty()) {
            unsigned value = 0;
            for (unsigned char c : portText) {
                if (!isDigit(c)) {
                    return std::nullopt;
                }
                value = value * 10 + (c - '0');
                if (value > std::numeric_limits<std::uint16_t>::max()) {
                    return std::nullopt;
                }
            }
            url.port_ = static_cast<std::uint16_t>(value);
        }
    }

    auto path = normalizeComponent(parts.path, pathBytes);
    if (!path) {
        return std::nullopt;
    }
    url.path_ = *std::move(path);
    // Without these two rules the text would read back as a different URL.
    if (url.hasAuthority_ && !url.path_.empty() && url.path_[0] != '/') {
        return std::nullopt;
    }
    if (!url.hasAuthority_ && url.path_.starts_with("//")) {
        return std::nullopt;
    }
    // The query and the fragment share one set, because RFC 3986 gives both the same characters.
    if (parts.query) {
        url.query_ = normalizeComponent(*parts.query, queryBytes);
        if (!url.query_) {
            return std::nullopt;
        }
    }
    if (parts.fragment) {
        url.fragment_ = normalizeComponent(*parts.fragment, queryBytes);
        if (!url.fragment_) {
            return std::nullopt;
        }
    }
    // This runs last, once every field is final.
    url.rebuildText();
    return url;
}

// The port is printed from its number, so "h:080" and "h:80" give the same text, and an empty port
// is dropped.
void URL::rebuildText() {
    text_ = scheme_;
    text_.push_back(':');
    if (hasAuthority_) {
        text_.append("//");
        if (userInfo_) {
            text_.append(*userInfo_);
            text_.push_back('@');
        }
        if (ipLiteral_) {
            text_.push_back('[');
            text_.append(host_);
            text_.push_back(']');
        } else {
            text_.append(host_);
        }
        if (port_) {
            text_.push_back(':');
            text_.append(std::to_string(*port_));
        }
    }
    text_.append(path_);
    if (query_) {
        text_.push_back('?');
        text_.append(*query_);
    }
    if (fragment_) {
        text_.push_back('#');
        text_.append(*fragment_);
    }
}

std::optional<URL> URL::parse(std::string_view text) {
    // A relative reference has no scheme, so fromParts returns nothing for it.
    return fromParts(splitReference(text));
}

std::optional<URL> URL::resolve(std::string_view reference) const {
    const Parts ref = splitReference(reference);
    Parts target;
    // In strict resolution a reference with a scheme is used as it stands, even when its scheme
    // equals ours; only its dot segments are removed.
    if (ref.scheme) {
        target.scheme = ref.scheme;
        target.authority = ref.authority;
        target.path = removeDotSegments(ref.path);
        target.query = ref.query;
    } else {
        target.scheme = scheme_;
        if (ref.authority) {
            target.authority = ref.authority;
            target.path = removeDotSegments(ref.path);
            target.query = ref.query;
        } else {
            if (hasAuthority_) {
                // Our own components are already in their written form, so
                // they read back unchanged.
                std::string authority;
                if (userInfo_) {
                    authority = *userInfo_ + "@";
                }
                authority += ipLiteral_ ? "[" + host_ + "]" : host_;
                if (port_) {
                    authority += ':';
                    authority += std::to_string(*port_);
                }
                target.authority = std::move(authority);
            }
            if (ref.path.empty()) {
                target.path = path_;
                target.query = ref.query ? ref.query : query_;
            } else {
                if (ref.path[0] == '/') {
                    target.path = removeDotSegments(ref.path);
                } else if (hasAuthority_ && path_.empty()) {
                    target.path = removeDotSegments("/" + ref.path);
                } else {
                    // Otherwise the base path up to its last "/" comes first: base "/a/b" with
                    // "c/../d" gives "/a/c/../d", then "/a/d". A base path with no "/" adds
                    // nothing.
                    const auto slash = path_.rfind('/');
                    const std::string base =
                        slash == std::string::npos ? std::string() : path_.substr(0, slash + 1);
                    target.path = removeDotSegments(base + ref.path);
                }
                target.query = ref.query;
            }
        }
    }
    // The fragment always comes from the reference, never from the base.
    target.fragment = ref.fragment;
    // Every component, the base's included, goes through fromParts again, so a reference with a
    // bad host or port gives nothing.
    return fromParts(target);
}

std::optional<std::string> URL::user() const {
    if (!userInfo_) {
        return std::nullopt;
    }
    // The user name runs to the first ":", or through the whole user info when there is no ":".
    const auto colon = userInfo_->find(':');
    return decodedOrRaw(std::string_view(*userInfo_).substr(0, colon));
}

std::optional<std::string> URL::password() const {
    if (!userInfo_) {
        return std::nullopt;
    }
    const auto colon = userInfo_->find(':');
    // Only a ":" gives a password: "u:" gives an empty one, "u" gives none.
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return decodedOrRaw(std::string_view(*userInfo_).substr(colon + 1));
}

std::optional<std::string> URL::host() const {
    if (!hasAuthority_ || host_.empty()) {
        return std::nullopt;
    }
    return host_;
}

std::vector<URL::QueryItem> URL::queryItems() const {
    std::vector<QueryItem> items;
    if (!query_) {
        return items;
    }
    std::string_view rest = *query_;
    while (true) {
        const auto amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        // "a=1&&b&c=" gives ("a", "1"), ("b", no value) and ("c", ""). "=x" gives an empty name
        // with value "x".
        if (!item.empty()) {
            const auto eq = item.find('=');
            QueryItem decoded{decodedOrRaw(item.substr(0, eq)), std::nullopt};
            if (eq != std::string_view::npos) {
                decoded.value = decodedOrRaw(item.substr(eq + 1));
            }
            items.push_back(std::move(decoded));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(amp + 1);
    }
    return items;
}

std::optional<URL> URL::withQuery(std::optional<std::string_view> query) const {
    URL copy = *this;
    if (query) {
        // The text is normalized like a parsed query. An empty string keeps a "?" with nothing
        // after it, while passing nothing removes the "?".
        copy.query_ = normalizeComponent(*query, queryBytes);
        if (!copy.query_) {
            return std::nullopt;
        }
    } else {
        copy.query_.reset();
    }
    copy.rebuildText();
    return copy;
}

URL URL::withQueryItems(const std::vector<QueryItem>& items) const {
    URL copy = *this;
    if (items.empty()) {
        copy.query_.reset();
    } else {
        // The encoded query only holds unreserved characters, "%", "&" and "=", so it needs no
        // normalizeComponent pass and cannot fail.
        copy.query_ = encodeQuery(items);
    }
    copy.rebuildText();
    return copy;
}

std::string URL::encodeQuery(const std::vector<QueryItem>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (i > 0) {
            out.push_back('&');
        }
        // A name "a b" with value "x&y" is written "a%20b=x%26y".
        out.append(percent::encode(item.name, percent::isUnreserved));
        if (item.value) {
            out.push_back('=');
            out.append(percent::encode(*item.value, percent::isUnreserved));
        }
    }
    return out;
}

std::optional<std::string> URL::percentDecoded(std::string_view text) {
    auto decoded = percent::decodeStrict(text);
    // Both steps must pass: "a%20b" gives "a b", while a lone "%C3" decodes but is not UTF-8, so
    // it gives nothing.
    if (!decoded || !utf8::isValid(*decoded)) {
        return std::nullopt;
    }
    return decoded;
}

} // namespace qp
