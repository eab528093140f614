/*
 * Tests the link-cleaning helpers through table-driven cases. It covers stripping tracking query
 * parameters while kept items stay byte for byte, the fixed tracking-name tables, and the ordered
 * warnings a link record raises. It also covers the host a link text shows, registrable domains,
 * the numeric-host judgement, and warning messages and seriousness. A small url helper parses each
 * literal, so a bad literal fails its own expectation instead of stopping the loop. Each table
 * loop streams or scopes its input so that a failure names the case.
 */
#include "html/LinkCleaner.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using LinkCleaner::Warning;

// Parses a test literal. On failure it records a non-fatal failure naming the text and returns
// about:blank, so the caller still gets a URL and the remaining cases keep running. The fallback
// is dereferenced without a check, so it relies on URL::parse accepting about:blank.
URL url(std::string_view text) {
    auto parsed = URL::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed ? *parsed : *URL::parse("about:blank");
}

TEST(LinkCleaner, RemovesTrackingParameters) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // In "a=1&&utm_x=2" both the empty item and utm_x go, while a bare item such as "c" with no
    // "=" stays. A query emptied by removal loses its question mark (the UTM_Medium case), but the
    // "path?" case keeps an empty query it was given. A tracking name in a value, as in
    // next=utm_source, is not matched.
    const Case cases[] = {
        {"https://shop.example/item?utm_source=news&id=42#reviews",
         "https://shop.example/item?id=42#reviews"},
        {"https://shop.example/item?UTM_Medium=email", "https://shop.example/item"},
        {"https://shop.example/?fbclid=abc&si=x&pk_campaign=spring", "https://shop.example/"},
        {"https://shop.example/?a=1&gclid=z&b=2&mtm_kwd=k&c", "https://shop.example/?a=1&b=2&c"},
        // Names are matched after percent-decoding and case folding.
        {"https://shop.example/?%75tm_source=x&q=1", "https://shop.example/?q=1"},
        {"https://shop.example/?MC_EID=1&Ref_Src=2&q=1", "https://shop.example/?q=1"},
        // Kept items stay byte for byte, "+" and escapes included.
        {"https://shop.example/s?q=red+shoes%2Bsocks&utm_term=x&redirect=%2Fa%3Fb%3D1",
         "https://shop.example/s?q=red+shoes%2Bsocks&redirect=%2Fa%3Fb%3D1"},
        {"https://shop.example/?a=1&&utm_x=2", "https://shop.example/?a=1"},
        // Similar names that are not tracking parameters stay.
        {"https://shop.example/?utm=1&ref=2&utmsource=3",
         "https://shop.example/?utm=1&ref=2&utmsource=3"},
        {"https://shop.example/?id=1&page=2", "https://shop.example/?id=1&page=2"},
        {"https://shop.example/path", "https://shop.example/path"},
        {"https://shop.example/path?", "https://shop.example/path?"},
        // A value that looks like a tracking name is not a name.
        {"https://shop.example/?next=utm_source", "https://shop.example/?next=utm_source"},
        {"mailto:a@b.example?subject=x&utm_source=y", "mailto:a@b.example?subject=x"},
    };
    // Compares absoluteString, so the whole reassembled URL, fragment included, must match, and
    // the input is streamed so a failure names its case.
    for (const auto& c : cases) {
        EXPECT_EQ(LinkCleaner::clean(url(c.input)).absoluteString(), c.expected) << c.input;
    }
}

// The counts 40 and 12 pin the size of both tables, so adding or removing a name must also update
// this test. Matching ignores case ("Si", "UTM_CONTENT"). Yet "utm_" on its own matches while bare
// prefixes such as "utm", "pk" and "mtm", a name with an extra leading letter like "xutm_source",
// and the empty name do not.
TEST(LinkCleaner, KnowsTheTrackingNames) {
    EXPECT_EQ(LinkCleaner::trackingParameters().size(), 40u);
    EXPECT_EQ(LinkCleaner::secondLevelLabels().size(), 12u);
    for (const char* name : {"utm_", "UTM_CONTENT", "pk_kwd", "mtm_group", "ml_subscriber_hash",
                             "__s", "_hsenc", "spm", "Si"}) {
        EXPECT_TRUE(LinkCleaner::isTrackingParameter(name)) << name;
    }
    for (const char* name : {"utm", "ref", "id", "s", "pk", "mtm", "xutm_source", ""}) {
        EXPECT_FALSE(LinkCleaner::isTrackingParameter(name)) << name;
    }
}

// Warnings come back as a vector compared with ==, so the order insecure, punycode, ipAddress,
// mismatchedText is part of the contract, and a reorder fails the "everything at once" case.
TEST(LinkCleaner, FindsDeceptiveLinks) {
    struct Case {
        std::string url;
        std::string text;
        std::vector<Warning> expected;
    };
    // mailto and javascript links raise nothing even when the text names another site. A link to
    // login.bank.example with text "bank.example/login" raises nothing, and text case, surrounding
    // spaces and a scheme in the text are ignored. Userinfo that names a host gives one mismatch
    // on its own, so the combined case, with both that userinfo and that text, lists the mismatch
    // twice.
    const Case cases[] = {
        {"mailto:ceo@bank.example", "support@other.example", {}},
        {"javascript:alert(1)", "paypal.com", {}},
        {"https://bank.example/login", "Sign in", {}},
        {"http://bank.example/login", "Sign in", {Warning::insecure()}},
        {"https://xn--pple-43d.com/", "Apple", {Warning::punycode("xn--pple-43d.com")}},
        // A Unicode host reaches us in its ASCII form, so it is caught too.
        {"https://\xD0\xB0pple.com/", "", {Warning::punycode("xn--pple-43d.com")}},
        {"https://192.168.1.20/admin", "router", {Warning::ipAddress("192.168.1.20")}},
        {"http://[::1]:8080/", "", {Warning::insecure(), Warning::ipAddress("::1")}},
        // The last label is itself internationalised: hyphens and digits.
        {"https://shop.xn--p1ai/",
         "",
         {Warning::punycode("shop.xn--p1ai"), Warning::ipAddress("shop.xn--p1ai")}},
        {"https://www.paypal.com@evil.example/",
         "",
         {Warning::mismatchedText("www.paypal.com", "evil.example")}},
        {"https://Bank.Example/", "www.bank.example", {}},
        {"https://login.bank.example/", "bank.example/login", {}},
        {"https://evil.example/",
         " https://www.bank.example/ ",
         {Warning::mismatchedText("www.bank.example", "evil.example")}},
        {"https://evil.example/",
         "WWW.BANK.EXAMPLE",
         {Warning::mismatchedText("www.bank.example", "evil.example")}},
        // Everything at once, in the fixed order.
        {"http://bank.example@xn--80ak6aa92e.xn--p1ai/",
         "bank.example",
         {Warning::insecure(), Warning::punycode("xn--80ak6aa92e.xn--p1ai"),
          Warning::ipAddress("xn--80ak6aa92e.xn--p1ai"),
          Warning::mismatchedText("bank.example", "xn--80ak6aa92e.xn--p1ai"),
          Warning::mismatchedText("bank.example", "xn--80ak6aa92e.xn--p1ai")}},
        // A Unicode site name in the text is compared in its ASCII form.
        {"https://www.xn--bcher-kva.example/",
         "B\xC3\xBC"
         "cher.example",
         {Warning::punycode("www.xn--bcher-kva.example")}},
        // Texts that show no host.
        {"https://evil.example/", "click here", {}},
        {"https://evil.example/", "README", {}},
        {"https://evil.example/", "report.v2", {}},
        {"https://evil.example/", "song.mp3", {}},
    };
    // SCOPED_TRACE labels every failure in the loop with both url and text, since one expectation
    // covers the whole vector.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " / " + c.text);
        EXPECT_EQ(LinkCleaner::warnings(LinkRecord{url(c.url), c.text}), c.expected);
    }
}

// hostShownInText strips surrounding white space, a scheme and a path, and returns the host
// lower-cased. Text with inner spaces, a dotless name such as localhost, "report.v2", the
// two-letter "a.b", only dots or nothing at all yields nullopt rather than an empty string.
TEST(LinkCleaner, FindsTheHostShownInText) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"www.bank.example", "www.bank.example"},
        {"  Bank.Example\n", "bank.example"},
        {"https://bank.example/path?x", "bank.example"},
        {"ftp://files.bank.example", "files.bank.example"},
        {"two words.example", std::nullopt},
        {"localhost", std::nullopt},
        {"report.v2", std::nullopt},
        {"a.b", std::nullopt},
        {"", std::nullopt},
        {"...", std::nullopt},
        {"exa mple.com", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(LinkCleaner::hostShownInText(text), expected) << text;
    }
}

// registrableDomain lower-cases the host and drops empty labels and a trailing dot. It keeps one
// label below a listed second-level pair such as co.uk or gov.br, so "shop.com.au" stays whole.
// Otherwise the last two labels are kept, so "x.y.co.ukk" gives "co.ukk" because ukk is not
// listed. A single label or an empty host comes back unchanged.
TEST(LinkCleaner, ComputesRegistrableDomains) {
    const std::pair<std::string, std::string> cases[] = {
        {"www.bbc.co.uk", "bbc.co.uk"},      {"shop.com.au", "shop.com.au"},
        {"mail.example.com", "example.com"}, {"www.example.company", "example.company"},
        {"a.b.gov.br", "b.gov.br"},          {"x.y.co.ukk", "co.ukk"},
        {"Example.COM", "example.com"},      {"localhost", "localhost"},
        {"a..b.example.", "b.example"},      {"", ""},
    };
    for (const auto& [host, expected] : cases) {
        EXPECT_EQ(LinkCleaner::registrableDomain(host), expected) << host;
    }
}

// Besides dotted IPv4 and IPv6 text, a host whose last label has a hyphen or digit, like
// "host.my-tld", counts as numeric. That is why shop.xn--p1ai drew an ipAddress warning above.
// Non-ASCII names, the empty host and an all-dot host do not count.
TEST(LinkCleaner, JudgesNumericHosts) {
    EXPECT_TRUE(LinkCleaner::isIPAddress("10.0.0.1"));
    EXPECT_TRUE(LinkCleaner::isIPAddress("fe80::1"));
    EXPECT_TRUE(LinkCleaner::isIPAddress("host.my-tld"));
    EXPECT_FALSE(LinkCleaner::isIPAddress("example.com"));
    EXPECT_FALSE(LinkCleaner::isIPAddress("пример.рф"));
    EXPECT_FALSE(LinkCleaner::isIPAddress(""));
    EXPECT_FALSE(LinkCleaner::isIPAddress("..."));
}

// Messages wrap host names in curly quotes, except the IP message, which puts the address in
// parentheses. Only the insecure warning is not serious. The two inequalities show that equality
// compares both the kind and the host.
TEST(LinkCleaner, WritesWarningMessages) {
    EXPECT_EQ(Warning::mismatchedText("bank.example", "evil.example").message(),
              "The link text shows \u201C"
              "bank.example\u201D but it actually goes to \u201C"
              "evil.example\u201D.");
    EXPECT_EQ(Warning::punycode("xn--pple-43d.com").message(),
              "The address \u201Cxn--pple-43d.com\u201D uses international characters that can "
              "imitate another site.");
    EXPECT_EQ(Warning::ipAddress("192.0.2.7").message(),
              "The link points to a raw IP address (192.0.2.7) instead of a named site.");
    EXPECT_EQ(Warning::insecure().message(), "The link is not encrypted (http).");
    EXPECT_FALSE(Warning::insecure().isSerious());
    EXPECT_TRUE(Warning::punycode("x").isSerious());
    EXPECT_TRUE(Warning::ipAddress("x").isSerious());
    EXPECT_TRUE(Warning::mismatchedText("a", "b").isSerious());
    EXPECT_NE(Warning::punycode("x"), Warning::ipAddress("x"));
    EXPECT_NE(Warning::punycode("x"), Warning::punycode("y"));
}

} // namespace
} // namespace qp
