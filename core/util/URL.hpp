#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qp {

// One name/value pair of a query. A pair written without "=" has no value.
struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

// An absolute URL in the sense of RFC 3986: a scheme, an optional authority
// (user info, host, port), a path, an optional query and an optional fragment.
// URLs without a host ("mailto:", "cid:", "data:", "javascript:") are URLs too.
//
// Parsing is strict where a wrong reading would change where a link leads
// (scheme, host, port) and lenient elsewhere: in the user info, path, query
// and fragment every byte outside RFC 3986's syntax (space, non-ASCII, "\",
// a "%" without two hex digits and the like) is percent-encoded, so the text
// we hand on is what we judged. Control characters are rejected anywhere.
// Dot segments are left alone (only resolve() removes them, as §5.2 says).
//
// http and https are read as browsers read them (the WHATWG URL standard's
// special schemes): slashes and backslashes after "scheme:" are skipped, a
// backslash ends the authority and is a "/" in the path, and such a URL
// without a host is no URL. So "https:evil.example/x" is
// "https://evil.example/x", and the host we judge is the host a browser opens.
class URL {
public:
    using QueryItem = URLQueryItem;

    // The URL spelt by text, or nothing when it is not an absolute URL.
    static std::optional<URL> parse(std::string_view text);

    // RFC 3986 §5.2 reference resolution (strict): a redirect's Location
    // against the request URL, say. Nothing when the result is not a URL.
    std::optional<URL> resolve(std::string_view reference) const;

    // Lower-cased.
    const std::string& scheme() const { return scheme_; }
    bool hasAuthority() const { return hasAuthority_; }
    // The user info as written (percent-encoded), when there is an "@".
    const std::optional<std::string>& userInfo() const { return userInfo_; }
    // The user name and password of the user info, percent-decoded (escapes
    // that do not decode to UTF-8 are left as written).
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    // The host: nothing when there is no authority or it names no host.
    // Registered names are percent-decoded; a name with non-ASCII characters
    // is converted by IDNA (UTS #46) to its ASCII ("xn--") form, so that the
    // same site always has the same host text. IP literals come without their
    // brackets.
    std::optional<std::string> host() const;
    std::optional<std::uint16_t> port() const { return port_; }
    const std::string& path() const { return path_; }
    const std::optional<std::string>& query() const { return query_; }
    const std::optional<std::string>& fragment() const { return fragment_; }

    // The query split at "&" and at the first "=" of each item, names and
    // values percent-decoded ("+" stays "+"). Empty items are skipped.
    std::vector<QueryItem> queryItems() const;

    // This URL with another query (written as given, with bytes outside the
    // query syntax percent-encoded), or without one. Nothing when the query
    // holds a control character.
    std::optional<URL> withQuery(std::optional<std::string_view> query) const;
    // This URL with its query built from items (see encodeQuery); an empty
    // list removes the query together with its "?".
    URL withQueryItems(const std::vector<QueryItem>& items) const;

    // The whole URL as text.
    const std::string& absoluteString() const { return text_; }

    // Items joined with "&"; names and values keep only ASCII letters, digits
    // and "-._~" unencoded (so "+", "=", "&" and "/" inside a value are
    // escaped); an item without a value is written as its bare name.
    static std::string encodeQuery(const std::vector<QueryItem>& items);
    // Percent-decodes text whose escapes are all well-formed and spell UTF-8.
    static std::optional<std::string> percentDecoded(std::string_view text);

    bool operator==(const URL& other) const { return text_ == other.text_; }

private:
    struct Parts;
    static Parts splitReference(std::string_view text);
    static Parts splitWebURL(Parts parts, std::string_view afterScheme);
    static std::optional<URL> fromParts(const Parts& parts);
    void rebuildText();

    std::string scheme_;
    bool hasAuthority_ = false;
    std::optional<std::string> userInfo_;
    std::string host_;
    bool ipLiteral_ = false;
    std::optional<std::uint16_t> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::string text_;
};

} // namespace qp

template <> struct std::hash<qp::URL> {
    std::size_t operator()(const qp::URL& url) const noexcept {
        return std::hash<std::string>()(url.absoluteString());
    }
};
