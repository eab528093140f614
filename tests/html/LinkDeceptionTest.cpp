// Links and image sources that a browser reads differently from a strict
// RFC 3986 parser, and link texts that show a site name in disguise: what the
// deception checks judge must be what the browser opens and what the reader
// sees.
#include "SanitizerTestSupport.hpp"
#include "html/LinkCleaner.hpp"
#include "html/PlainTextRenderer.hpp"
#include "html/TrackingPixel.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using LinkCleaner::Warning;

// Runs the full HTML sanitizer with no inline images and indirect links on, varying only whether
// remote images may load. Every test here goes through this path, so the link records are those a
// real message produces.
SanitizedHTML sanitizeWith(const std::string& html, bool allowRemoteImages) {
    return HTMLSanitizer::sanitize(
        html, {.allowRemoteImages = allowRemoteImages, .inlineImages = {}, .indirectLinks = true});
}

// Replaces only double quotes, so an href can sit inside a double-quoted attribute; for example,
// a"b becomes a&quot;b. Backslashes pass through unchanged, which the backslash cases depend on.
std::string escapedForAttribute(std::string text) {
    std::string out;
    for (char c : text) {
        out += c == '"' ? std::string("&quot;") : std::string(1, c);
    }
    return out;
}

TEST(LinkDeception, LinksWithoutSlashesLeadWhereABrowserGoes) {
    struct Case {
        std::string href;
        std::string text;       // recorded absolute text
        std::string actualHost; // the host the warnings name
        std::vector<Warning> expected;
    };
    const Case cases[] = {
        {"https:attacker.example/login",
         "https://attacker.example/login",
         "attacker.example",
         {Warning::mismatchedText("paypal.com", "attacker.example")}},
        {"https:/attacker.example",
         "https://attacker.example",
         "attacker.example",
         {Warning::mismatchedText("paypal.com", "attacker.example")}},
        {"https:///attacker.example",
         "https://attacker.example",
         "attacker.example",
         {Warning::mismatchedText("paypal.com", "attacker.example")}},
        {"https:\\\\attacker.example\\login",
         "https://attacker.example/login",
         "attacker.example",
         {Warning::mismatchedText("paypal.com", "attacker.example")}},
        {"https:paypal.com@attacker.example/",
         "https://paypal.com@attacker.example/",
         "attacker.example",
         {Warning::mismatchedText("paypal.com", "attacker.example"),
          Warning::mismatchedText("paypal.com", "attacker.example")}},
        // A backslash ends the authority: the browser opens attacker.example.
        {"https://attacker.example\\@paypal.com/",
         "https://attacker.example/@paypal.com/",
         "attacker.example",
         {Warning::mismatchedText("paypal.com", "attacker.example")}},
        {"http:2130706433/",
         "http://2130706433/",
         "2130706433",
         {Warning::insecure(), Warning::ipAddress("2130706433"),
          Warning::mismatchedText("paypal.com", "2130706433")}},
        // Safe neighbours keep their reading.
        {"https://paypal.com/signin", "https://paypal.com/signin", "paypal.com", {}},
        {"HTTPS://www.PayPal.com/", "https://www.PayPal.com/", "www.PayPal.com", {}},
    };
    // ASSERT ends the case at once when no link was recorded, since links[0] would otherwise be
    // read from an empty vector.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.href);
        const auto result =
            sanitizeWith("<a href=\"" + escapedForAttribute(c.href) + "\">paypal.com</a>", false);
        ASSERT_EQ(result.links.size(), 1u);
        const LinkRecord& link = result.links[0];
        EXPECT_EQ(link.url.absoluteString(), c.text);
        EXPECT_EQ(link.url.host(), c.actualHost);
        EXPECT_EQ(LinkCleaner::warnings(link), c.expected);
    }
}

// For http and https, an href with no usable host is removed and no link record is made. This
// covers an empty href, only slashes, only a query or fragment, empty userinfo, or a port alone.
TEST(LinkDeception, HTTPLinksWithoutAHostAreNoLinks) {
    for (const std::string href : {"https:", "https://", "https:///", "http:\\\\", "https:?x",
                                   "https:#top", "https://@/", "https://:443/"}) {
        SCOPED_TRACE(href);
        const auto result =
            sanitizeWith("<a href=\"" + href + "\" title=\"t\">paypal.com</a>", false);
        EXPECT_TRUE(result.links.empty());
        // The body check shows that only the href attribute goes, while the title and the text
        // stay, so the reader sees plain text rather than a link.
        EXPECT_EQ(testing::bodyOf(result.document), "<a title=\"t\">paypal.com</a>");
    }
    // Other schemes never needed a host.
    EXPECT_EQ(sanitizeWith("<a href=\"mailto:a@b.example\">x</a>", false).links.size(), 1u);
}

TEST(LinkDeception, PlainTextLinksWithoutSlashesLeadWhereABrowserGoes) {
    const auto rendered = HTMLSanitizer::render(
        "see https:///attacker.example/login and https://\\attacker.example/x, "
        "https:////, https://paypal.com/ok");
    ASSERT_EQ(rendered.links.size(), 3u);
    EXPECT_EQ(rendered.links[0].url.absoluteString(), "https://attacker.example/login");
    EXPECT_EQ(rendered.links[1].url.absoluteString(), "https://attacker.example/x");
    EXPECT_EQ(rendered.links[2].url.absoluteString(), "https://paypal.com/ok");
    // The hostless one stays text.
    EXPECT_NE(rendered.document.find("https:////,"), std::string::npos);
    for (const auto& link : rendered.links) {
        EXPECT_EQ(LinkCleaner::warnings(link), std::vector<Warning>{}) << link.text;
    }
}

TEST(LinkDeception, ImageSourcesWithoutSlashesMeetTheTrackerTest) {
    struct Case {
        std::string source;
        bool tracker;
    };
    const Case cases[] = {
        {"https:pixel.tracker.example/o.gif", true},
        {"https:/pixel.tracker.example/a.png", true},
        {"https:\\\\pixel.tracker.example\\a.png", true},
        {"https://pixel.tracker.example\\@cdn.example/a.png", true},
        {"https://cdn.example\\o.gif", true},
        {"https://pixel.tracker.example/o.gif", true},
        {"https://cdn.example/logo.png", false},
        {"https:cdn.example/logo.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(HTMLSanitizer::isTrackingPixel(c.source, HTMLSanitizer::AttributeMap({})),
                  c.tracker);
        // Each source is sanitized with remote images both off and on. A tracker counts in
        // trackers either way and never as blocked. A non-tracker counts as blocked only when
        // images are off; for example, cdn.example/logo.png with allowed false gives trackers 0
        // and blockedRemoteImages 1.
        for (bool allowed : {false, true}) {
            const auto result = sanitizeWith("<img src=\"" + c.source + "\" alt=\"a\">", allowed);
            EXPECT_EQ(result.trackers, c.tracker ? 1 : 0);
            EXPECT_EQ(result.blockedRemoteImages, !c.tracker && !allowed ? 1 : 0);
        }
    }
    // Without a host there is nothing to judge: the image goes, uncounted.
    for (const std::string source : {"https:", "https:///", "http:\\\\?x"}) {
        const auto result = sanitizeWith("<p><img src=\"" + source + "\"></p>", true);
        EXPECT_EQ(testing::bodyOf(result.document), "<p></p>") << source;
        EXPECT_EQ(result.trackers + result.blockedRemoteImages, 0) << source;
    }
}

// hostShownInText must read the text as a reader sees it. Look-alike full stops and fullwidth
// letters fold to ASCII, surrounding punctuation, quotes and brackets are stripped, and
// zero-width, soft-hyphen, direction and isolate characters are dropped. Letters of another script
// are kept and returned in xn-- form, so a mixed-script name never equals the plain ASCII one.
TEST(LinkDeception, LinkTextIsReadAsShown) {
    struct Case {
        std::string text;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"paypal\xEF\xBC\x8E"
         "com",
         "paypal.com"}, // fullwidth full stop
        {"paypal\xE3\x80\x82"
         "com",
         "paypal.com"}, // ideographic full stop
        {"paypal\xEF\xBD\xA1"
         "com",
         "paypal.com"}, // halfwidth ideographic full stop
        {"\xEF\xBD\x90\xEF\xBD\x81\xEF\xBD\x99\xEF\xBD\x90\xEF\xBD\x81\xEF\xBD\x8C.com",
         "paypal.com"}, // fullwidth letters
        {"(paypal.com)", "paypal.com"},
        {"paypal.com,", "paypal.com"},
        {"paypal.com.", "paypal.com"},
        {"\xE2\x80\x9C"
         "paypal.com\xE2\x80\x9D",
         "paypal.com"}, // curly quotes
        {"\"paypal.com\"", "paypal.com"},
        {"<paypal.com>", "paypal.com"},
        {"\xC2\xAB paypal.com \xC2\xBB", "paypal.com"},
        {"[ www.paypal.com ]!", "www.paypal.com"},
        {"pay\xE2\x80\x8Bpal.com", "paypal.com"},             // zero-width space
        {"pay\xC2\xADpal.com", "paypal.com"},                 // soft hyphen
        {"\xE2\x80\x8Epaypal.com\xE2\x80\x8F", "paypal.com"}, // LRM, RLM
        // A right-to-left override shows "moc.lapyap" as "paypal.com"; without
        // it the text is read in its stored order.
        {"\xE2\x80\xAE"
         "moc.lapyap",
         "moc.lapyap"},
        {"\xE2\x81\xA7paypal.com\xE2\x81\xA9", "paypal.com"}, // isolate
        // Cyrillic look-alikes: the letters of another script are still letters.
        {"p\xD0\xB0ypal.com", "xn--pypal-4ve.com"},
        {"paypal.\xD1\x81om", "paypal.xn--om-nmc"},
        // Safe neighbours.
        {"paypal.com", "paypal.com"},
        {"https://paypal.com/", "paypal.com"},
        {"Sign in", std::nullopt},
        {"(see below)", std::nullopt},
        {"report.v2", std::nullopt},
        {"\xE2\x80\x9C"
         "README\xE2\x80\x9D",
         std::nullopt},
        {"pay pal.com", std::nullopt},
    };
    // Expectations are optionals, so the nullopt cases check that no host is reported at all, not
    // that an empty one is.
    for (const auto& c : cases) {
        EXPECT_EQ(LinkCleaner::hostShownInText(c.text), c.shown) << c.text;
    }
}

TEST(LinkDeception, DisguisedSiteNamesInLinkTextWarn) {
    const std::string texts[] = {
        "paypal\xEF\xBC\x8E"
        "com",
        "paypal\xE3\x80\x82"
        "com",
        "(paypal.com)",
        "paypal.com,",
        "\xE2\x80\x9C"
        "paypal.com\xE2\x80\x9D",
        "&lt;paypal.com&gt;",
        "p\xD0\xB0ypal.com",
        "paypal.\xD1\x81om",
        "\xE2\x80\xAE"
        "moc.lapyap",
    };
    for (const auto& text : texts) {
        const auto result =
            sanitizeWith("<a href=\"https://attacker.example/\">" + text + "</a>", false);
        ASSERT_EQ(result.links.size(), 1u) << text;
        const auto warnings = LinkCleaner::warnings(result.links[0]);
        // ASSERT keeps warnings[0] from being read when the vector is empty.
        ASSERT_EQ(warnings.size(), 1u) << text;
        EXPECT_EQ(warnings[0].kind, Warning::Kind::mismatchedText) << text;
        EXPECT_EQ(warnings[0].actual, "attacker.example") << text;
    }
    // The text of the real site, however written, warns of nothing.
    for (const std::string text : {"paypal\xEF\xBC\x8E"
                                   "com",
                                   "(www.paypal.com)",
                                   "\xE2\x80\x9C"
                                   "paypal.com\xE2\x80\x9D"}) {
        const auto result =
            sanitizeWith("<a href=\"https://www.paypal.com/\">" + text + "</a>", false);
        ASSERT_EQ(result.links.size(), 1u) << text;
        EXPECT_EQ(LinkCleaner::warnings(result.links[0]), std::vector<Warning>{}) << text;
    }
}

} // namespace
} // namespace qp
