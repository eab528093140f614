#include "util/URL.hpp"

#include <gtest/gtest.h>
#include <unordered_set>

namespace qp {
namespace {

using Items = std::vector<URLQueryItem>;
using std::nullopt;

TEST(URL, ParsesComponents) {
    struct Case {
        std::string input;
        std::string scheme;
        std::optional<std::string> userInfo;
        std::optional<std::string> host;
        std::optional<std::uint16_t> port;
        std::string path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
        std::string text;
    };
    const Case cases[] = {
        {"https://user:pw@Example.com:8443/a/b?x=1&y#frag", "https", "user:pw", "Example.com", 8443,
         "/a/b", "x=1&y", "frag", "https://user:pw@Example.com:8443/a/b?x=1&y#frag"},
        {"HTTP://example.com", "http", nullopt, "example.com", nullopt, "", nullopt, nullopt,
         "http://example.com"},
        // URLs without a host are URLs all the same.
        {"mailto:someone@example.com?subject=Hi", "mailto", nullopt, nullopt, nullopt,
         "someone@example.com", "subject=Hi", nullopt, "mailto:someone@example.com?subject=Hi"},
        {"cid:part1.06090408@example.com", "cid", nullopt, nullopt, nullopt,
         "part1.06090408@example.com", nullopt, nullopt, "cid:part1.06090408@example.com"},
        {"JavaScript:alert(1)", "javascript", nullopt, nullopt, nullopt, "alert(1)", nullopt,
         nullopt, "javascript:alert(1)"},
        {"data:image/png;base64,iVBORw0KGgo=", "data", nullopt, nullopt, nullopt,
         "image/png;base64,iVBORw0KGgo=", nullopt, nullopt, "data:image/png;base64,iVBORw0KGgo="},
        {"mailto:", "mailto", nullopt, nullopt, nullopt, "", nullopt, nullopt, "mailto:"},
        {"http://[::1]:8080/x", "http", nullopt, "::1", 8080, "/x", nullopt, nullopt,
         "http://[::1]:8080/x"},
        {"http://[v7.fe80::a+en1]/", "http", nullopt, "v7.fe80::a+en1", nullopt, "/", nullopt,
         nullopt, "http://[v7.fe80::a+en1]/"},
        {"file:///etc/hosts", "file", nullopt, nullopt, nullopt, "/etc/hosts", nullopt, nullopt,
         "file:///etc/hosts"},
        // An empty port is allowed (RFC 3986 §3.2.3) and dropped.
        {"http://a:/p", "http", nullopt, "a", nullopt, "/p", nullopt, nullopt, "http://a/p"},
        {"http://a:0080", "http", nullopt, "a", 80, "", nullopt, nullopt, "http://a:80"},
        // An empty query and fragment are kept as written.
        {"https://a.example/?#", "https", nullopt, "a.example", nullopt, "/", "", "",
         "https://a.example/?#"},
        // Dot segments stay: they are only removed when resolving.
        {"https://a.example/x/../y/./z", "https", nullopt, "a.example", nullopt, "/x/../y/./z",
         nullopt, nullopt, "https://a.example/x/../y/./z"},
        // The first "#" ends the query; a "?" inside the fragment is part of it.
        {"https://a.example/p?q=1#f?g", "https", nullopt, "a.example", nullopt, "/p", "q=1", "f?g",
         "https://a.example/p?q=1#f?g"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = URL::parse(c.input);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->userInfo(), c.userInfo);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->port(), c.port);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_EQ(url->query(), c.query);
        EXPECT_EQ(url->fragment(), c.fragment);
        EXPECT_EQ(url->absoluteString(), c.text);
    }
}

TEST(URL, RejectsMalformedInput) {
    const std::string cases[] = {
        "",
        "example.com",
        "/relative/path",
        "//host/path",
        "1http://example.com/",
        "ht tp://example.com/",
        ":nothing",
        "http://exa mple.com/",
        "http://host:port/",
        "http://host:65536/",
        "http://host:-1/",
        "http://a:b:c/",
        "http://[::1/",
        "http://[::1]x/",
        "http://[zz]/",
        "http://[]/",
        "http://%zz/",
        // A host that decodes to a delimiter is not a host.
        "http://evil.com%2Fpaypal.com/",
        "http://ex\xFF"
        "ample.com/",
        "https://example.com/\n",
        "https://example.com/a\tb",
        "http://a/b\x7F",
        "mailto:x\r\ny@example.com",
        "https://example.com/?q=\x01",
    };
    for (const auto& input : cases) {
        EXPECT_FALSE(URL::parse(input)) << input;
    }
}

TEST(URL, EncodesCharactersOutsideTheSyntax) {
    struct Case {
        std::string input;
        std::string text;
    };
    const Case cases[] = {
        {"https://example.com/a b", "https://example.com/a%20b"},
        {"https://example.com/\xC3\xBC"
         "ber?q=\xC3\xA9t\xC3\xA9#\xC3\xA0",
         "https://example.com/%C3%BCber?q=%C3%A9t%C3%A9#%C3%A0"},
        {"https://example.com/100%", "https://example.com/100%25"},
        {"https://example.com/%zz%4", "https://example.com/%25zz%254"},
        {"https://example.com/%2f", "https://example.com/%2f"},
        {"https://example.com/?a[]=1&b={x}|y^", "https://example.com/?a%5B%5D=1&b=%7Bx%7D%7Cy%5E"},
        {"https://example.com/#a#b", "https://example.com/#a%23b"},
        {"https://example.com/\"<x>`", "https://example.com/%22%3Cx%3E%60"},
    };
    for (const auto& c : cases) {
        const auto url = URL::parse(c.input);
        ASSERT_TRUE(url) << c.input;
        EXPECT_EQ(url->absoluteString(), c.text);
    }
}

// Every printable ASCII byte in the user info, path, query and fragment:
// kept exactly when RFC 3986 allows it there, else percent-encoded.
TEST(URL, KeepsExactlyTheBytesEachComponentAllows) {
    const auto isUnreserved = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-._~").find(c) != std::string_view::npos;
    };
    const auto isSubDelim = [](char c) {
        return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
    };
    const auto encoded = [](char c) {
        static constexpr char digits[] = "0123456789ABCDEF";
        const auto byte = static_cast<unsigned char>(c);
        return std::string{'%', digits[byte >> 4], digits[byte & 0x0F]};
    };
    for (char c = 0x21; c < 0x7F; ++c) {
        if (c == '%' || c == '#') {
            continue; // an escape's start and the fragment delimiter
        }
        SCOPED_TRACE(std::string(1, c));
        const bool userInfo = isUnreserved(c) || isSubDelim(c) || c == ':';
        const bool pchar = userInfo || c == '@';
        const bool query = pchar || c == '/' || c == '?';
        const std::string one(1, c);
        if (c == '\\') {
            continue; // a delimiter in http(s) URLs, as browsers read them
        }
        if (c != '/' && c != '?' && c != '@') {
            const auto url = URL::parse("https://u" + one + "v@h.example/");
            ASSERT_TRUE(url);
            EXPECT_EQ(url->userInfo(), "u" + (userInfo ? one : encoded(c)) + "v");
        }
        if (c != '?') {
            const auto url = URL::parse("https://h.example/p" + one + "q");
            ASSERT_TRUE(url);
            EXPECT_EQ(url->path(), "/p" + (pchar || c == '/' ? one : encoded(c)) + "q");
        }
        const auto url = URL::parse("https://h.example/?q" + one + "r#f" + one + "g");
        ASSERT_TRUE(url);
        EXPECT_EQ(url->query(), "q" + (query ? one : encoded(c)) + "r");
        EXPECT_EQ(url->fragment(), "f" + (query ? one : encoded(c)) + "g");
    }
}

TEST(URL, HostIsWhatABrowserWouldContact) {
    // The last "@" ends the user info, and in http(s) a backslash ends the
    // authority as it does in a browser, so both the text as written and the
    // text we hand on lead where we say they lead.
    const auto a = URL::parse("https://paypal.com@login.example@real.example/x");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host(), "real.example");
    EXPECT_EQ(a->userInfo(), "paypal.com%40login.example");
    EXPECT_EQ(a->user(), "paypal.com@login.example");
    EXPECT_EQ(a->password(), nullopt);

    const auto b = URL::parse("https://evil.example\\@good.example/");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->host(), "evil.example");
    EXPECT_EQ(b->absoluteString(), "https://evil.example/@good.example/");
    EXPECT_EQ(URL::parse(b->absoluteString())->host(), "evil.example");
    // Other schemes keep RFC 3986's reading: the backslash is encoded.
    const auto generic = URL::parse("x-app://evil.example\\@good.example/");
    ASSERT_TRUE(generic);
    EXPECT_EQ(generic->host(), "good.example");
    EXPECT_EQ(generic->absoluteString(), "x-app://evil.example%5C@good.example/");

    const auto c = URL::parse("https://us%20er:p%3Ass@host.example/");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->user(), "us er");
    EXPECT_EQ(c->password(), "p:ss");
}

TEST(URL, ConvertsInternationalHostsWithIDNA) {
    struct Case {
        std::string input;
        std::optional<std::string> host;
    };
    const Case cases[] = {
        {"https://B\xC3\xBC"
         "cher.example/",
         "xn--bcher-kva.example"},
        {"https://b%C3%BCcher.example/", "xn--bcher-kva.example"},
        {"https://xn--bcher-kva.example/", "xn--bcher-kva.example"},
        // Cyrillic "а" in place of the Latin letter.
        {"https://\xD0\xB0pple.com/", "xn--pple-43d.com"},
        // Fullwidth letters and the ideographic full stop map to ASCII.
        {"https://\xEF\xBD\x85\xEF\xBD\x98.com/", "ex.com"},
        {"https://example\xE3\x80\x82"
         "com/",
         "example.com"},
        // ASCII hosts are kept as written.
        {"https://EXAMPLE.com/", "EXAMPLE.com"},
        {"https://my_host.example/", "my_host.example"},
        // A look-alike of "/" must not become a delimiter inside the host.
        {"https://evil.example\xEF\xBC\x8F"
         "paypal.com/",
         nullopt},
        // Disallowed code points fail.
        {"https://a\xE2\x80\xAE"
         "b.example/",
         nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const auto url = URL::parse(c.input);
        if (!c.host) {
            EXPECT_FALSE(url);
            continue;
        }
        ASSERT_TRUE(url);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(URL::parse(url->absoluteString()), url);
    }
}

TEST(URL, SplitsQueryItems) {
    const auto url =
        URL::parse("http://127.0.0.1:5000/cb?code=a%2Fb+c&state=xyz&flag&&=v&e=&bad=%FF");
    ASSERT_TRUE(url);
    const Items expected = {
        {"code", "a/b+c"},
        {"state", "xyz"},
        {"flag", nullopt},
        {"", "v"},
        {"e", ""},
        // Escapes that are not UTF-8 are left as written.
        {"bad", "%FF"},
    };
    EXPECT_EQ(url->queryItems(), expected);
    EXPECT_TRUE(URL::parse("https://a.example/")->queryItems().empty());
    EXPECT_TRUE(URL::parse("https://a.example/?")->queryItems().empty());
}

TEST(URL, BuildsQueryItems) {
    const auto base = URL::parse("https://accounts.example/o/auth?old=1#top");
    ASSERT_TRUE(base);
    const Items items = {
        {"redirect_uri", "http://127.0.0.1:8080/cb"},
        {"scope", "openid email+x"},
        {"flag", nullopt},
        {"z\xC3\xA9", "-._~"},
    };
    const URL built = base->withQueryItems(items);
    EXPECT_EQ(built.absoluteString(),
              "https://accounts.example/o/auth?redirect_uri=http%3A%2F%2F127."
              "0.0.1%3A8080%2Fcb&scope=openid%20email%2Bx&flag&z%C3%A9=-._~#top");
    EXPECT_EQ(built.queryItems(), items);
    EXPECT_EQ(base->withQueryItems({}).absoluteString(), "https://accounts.example/o/auth#top");

    EXPECT_EQ(base->withQuery(nullopt)->absoluteString(), "https://accounts.example/o/auth#top");
    EXPECT_EQ(base->withQuery("a=1&b c")->absoluteString(),
              "https://accounts.example/o/auth?a=1&b%20c#top");
    EXPECT_FALSE(base->withQuery("a=\n"));
}

TEST(URL, ResolvesReferencesAsRFC3986Section5_4) {
    const auto base = URL::parse("http://a/b/c/d;p?q");
    ASSERT_TRUE(base);
    const std::pair<std::string, std::string> cases[] = {
        // 5.4.1 normal examples
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        // 5.4.2 abnormal examples
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/./x", "http://a/b/c/g#s/./x"},
        {"g#s/../x", "http://a/b/c/g#s/../x"},
        // RFC 3986 keeps "http:g"; http is read as browsers read it.
        {"http:g", "http://g"},
        {"x-scheme:g", "x-scheme:g"},
    };
    for (const auto& [reference, expected] : cases) {
        const auto resolved = base->resolve(reference);
        ASSERT_TRUE(resolved) << reference;
        EXPECT_EQ(resolved->absoluteString(), expected) << reference;
    }
}

TEST(URL, ResolvesRedirectLocations) {
    const auto request = URL::parse("https://user@login.example:8443/oauth2/token?x=1");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->resolve("/authorize?next=%2F")->absoluteString(),
              "https://user@login.example:8443/authorize?next=%2F");
    EXPECT_EQ(request->resolve("https://other.example/a/../b")->absoluteString(),
              "https://other.example/b");
    EXPECT_EQ(request->resolve("//cdn.example/p")->absoluteString(), "https://cdn.example/p");
    const auto v6 = URL::parse("https://[::1]:9/a");
    EXPECT_EQ(v6->resolve("b")->absoluteString(), "https://[::1]:9/b");
    // A base with an authority and an empty path merges under "/".
    EXPECT_EQ(URL::parse("https://h.example")->resolve("p")->absoluteString(),
              "https://h.example/p");
    EXPECT_FALSE(request->resolve("http://bad host/"));
    EXPECT_FALSE(request->resolve("//[::1/"));
    // Without an authority the path may not begin with "//": the text would
    // read back with "x" as its host.
    EXPECT_FALSE(URL::parse("a:/b")->resolve(".//x"));
}

TEST(URL, TextReadsBackAsTheSameURL) {
    const std::string inputs[] = {
        "https://u:p@Example.com:1/a/./b/../c?x=%41&y#z",
        "mailto:a@b.example?subject=Hello%20there",
        "https://example.com/\xC3\xBC ber?%zz",
        "https://B\xC3\xBC"
        "cher.example/",
        "http://[::ffff:1.2.3.4]/",
        "x-custom+scheme.v1:opaque/path",
        "file:///",
        "x-custom://:8080/",
    };
    for (const auto& input : inputs) {
        const auto first = URL::parse(input);
        ASSERT_TRUE(first) << input;
        const auto second = URL::parse(first->absoluteString());
        ASSERT_TRUE(second) << input;
        EXPECT_EQ(second->absoluteString(), first->absoluteString());
        EXPECT_EQ(second->host(), first->host());
        EXPECT_EQ(second->port(), first->port());
    }
}

TEST(URL, ComparesAndHashesByText) {
    const auto a = URL::parse("HTTPS://example.com/x");
    const auto b = URL::parse("https://example.com/x");
    const auto c = URL::parse("https://example.com/y");
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    std::unordered_set<URL> set{*a, *b, *c};
    EXPECT_EQ(set.size(), 2u);
}

TEST(URL, PercentDecodesOnlyWellFormedUTF8) {
    EXPECT_EQ(URL::percentDecoded("a%20b%C3%A9"), "a b\xC3\xA9");
    EXPECT_EQ(URL::percentDecoded("plain+text"), "plain+text");
    EXPECT_EQ(URL::percentDecoded("%zz"), nullopt);
    EXPECT_EQ(URL::percentDecoded("%4"), nullopt);
    EXPECT_EQ(URL::percentDecoded("%FF"), nullopt);
}

} // namespace
} // namespace qp
