/*
 * Covers how links and images are rewritten, first through the URL cleanup and scheme helpers,
 * then through whole documents given to sanitize. In indirect mode each accepted anchor gets a
 * numbered placeholder href and the cleaned URL as its title. The real URL and the anchor's
 * visible text go into result.links in document order; in direct mode the URL stays in href. Image
 * cases check which sources survive and which count as blocked or as trackers. They also check how
 * cid: references resolve against the inline parts in the options, within a byte budget shared by
 * the document.
 */
#include "html/LinkCapture.hpp"

#include "SanitizerTestSupport.hpp"
#include "html/HTMLSanitizer.hpp"
#include "html/SanitizerLimits.hpp"
#include "util/Base64.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

using testing::bodyOf;

// Options used by most cases: remote images off, no inline parts, indirect links on.
SanitizerOptions indirect() {
    return {.allowRemoteImages = false, .inlineImages = {}, .indirectLinks = true};
}

TEST(LinkCapture, CleansAttributeURLs) {
    // ASCII whitespace and control bytes are removed anywhere in the value, so ' java\tscript:' is
    // read as javascript:.
    EXPECT_EQ(HTMLSanitizer::cleanAttributeURL(" java\tscript:\x01x\x7F"), "javascript:x");
    // Zero-width space, zero-width joiner and the byte-order mark are removed too.
    EXPECT_EQ(HTMLSanitizer::cleanAttributeURL("ht\xE2\x80\x8Btp\xEF\xBB\xBF://a\xE2\x80\x8D"),
              "http://a");
    // Ordinary non-ASCII letters and the no-break space (C2 A0) are kept.
    EXPECT_EQ(HTMLSanitizer::cleanAttributeURL("https://e.example/caf\xC3\xA9\xC2\xA0"),
              "https://e.example/caf\xC3\xA9\xC2\xA0");
}

// scheme returns the lowercased text before the first ':' when it is made of letters, digits, '+',
// '-' and '.'. An empty name, a space or '/' before the colon, or no colon gives nullopt.
// Non-ASCII letters are accepted and lowercased as well, so É becomes é.
TEST(LinkCapture, ReadsSchemes) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"HTTPS://x", "https"},
        {"mailto:a@b", "mailto"},
        {"x-y+z.1:q", "x-y+z.1"},
        {"/relative", std::nullopt},
        {":x", std::nullopt},
        {"no colon", std::nullopt},
        {"a b:c", std::nullopt},
        {"a/b:c", std::nullopt},
        {"\xC3\x89t\xC3\xA9:x", "\xC3\xA9t\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLSanitizer::scheme(c.text), c.expected) << c.text;
    }
}

// A rejected or relative href is removed, and the a keeps only its other allowed attributes. An
// accepted href becomes a placeholder numbered by its index in result.links, and any author title
// is replaced by the URL. The title shows the URL without utm_source, while the recorded link
// keeps the full URL. Link text is entity-decoded and trimmed.
TEST(LinkCapture, Anchors) {
    struct Case {
        std::string input;
        std::string body;
        std::vector<std::pair<std::string, std::string>> links; // url, text
    };
    const Case cases[] = {
        {"<a href=\"javascript:alert(1)\" title=t onclick=x>go</a>", "<a title=\"t\">go</a>", {}},
        {"<a href=\"java script:alert(1)\">go</a>", "<a>go</a>", {}},
        {"<a href=\"vbscript:x\">go</a>", "<a>go</a>", {}},
        {"<a href=\"data:text/html,<script>1</script>\">go</a>", "<a>go</a>", {}},
        {"<a href=\"/relative\">go</a>", "<a>go</a>", {}},
        {"<a>go</a>", "<a>go</a>", {}},
        {"<a href=\"ht tps://e.example/a\">go</a>",
         "<a href=\"quillpost-link:0\" title=\"https://e.example/a\">go</a>",
         {{"https://e.example/a", "go"}}},
        {"<a href=\"https://e.example/?utm_source=n&amp;id=7\" title=\"mine\">  x &amp; y  </a>",
         "<a href=\"quillpost-link:0\" title=\"https://e.example/?id=7\">  x &amp; y  </a>",
         {{"https://e.example/?utm_source=n&id=7", "x & y"}}},
        {"<a href=\"mailto:a@e.example\"><b>write</b> us</a>",
         "<a href=\"quillpost-link:0\" title=\"mailto:a@e.example\"><b>write</b> us</a>",
         {{"mailto:a@e.example", "write us"}}},
        // An unclosed anchor ends where the next one starts.
        {"<a href=\"https://a.example/\">one<a href=\"https://b.example/\">two</a>",
         "<a href=\"quillpost-link:0\" title=\"https://a.example/\">one</a><a "
         "href=\"quillpost-link:1\" title=\"https://b.example/\">two</a>",
         {{"https://a.example/", "one"}, {"https://b.example/", "two"}}},
        // The text keeps collecting after an enclosing end tag closed the "a".
        {"<b><a href=\"https://a.example/\">one</b>two<p>three</p>",
         "<b><a href=\"quillpost-link:0\" title=\"https://a.example/\">one</a></b>two<p>three</p>",
         {{"https://a.example/", "onetwothree"}}},
        // Comments, attribute values and style never reach the text; ">" is raw.
        {"<a href=\"https://a.example/\">a<!--c-->b<img alt=z src=x><style>s{}</style>>c</a>",
         "<a href=\"quillpost-link:0\" title=\"https://a.example/\">ab<style>s{}</style>&gt;c</a>",
         {{"https://a.example/", "ab>c"}}},
    };
    for (const auto& c : cases) {
        const auto result = HTMLSanitizer::sanitize(c.input, indirect());
        EXPECT_EQ(bodyOf(result.document), c.body) << c.input;
        ASSERT_EQ(result.links.size(), c.links.size()) << c.input;
        for (size_t i = 0; i < c.links.size(); ++i) {
            EXPECT_EQ(result.links[i].url.absoluteString(), c.links[i].first) << c.input;
            EXPECT_EQ(result.links[i].text, c.links[i].second) << c.input;
        }
    }
}

// With indirectLinks false, href keeps the original URL with its tracking parameter and the
// author's title is dropped. The link is still recorded.
TEST(LinkCapture, DirectLinksKeepTheURLAndDropTheTitle) {
    const SanitizerOptions direct{
        .allowRemoteImages = false, .inlineImages = {}, .indirectLinks = false};
    const auto result = HTMLSanitizer::sanitize(
        "<a title=t class=c href=\"https://e.example/?utm_source=n&amp;id=7\">x</a>", direct);
    EXPECT_EQ(bodyOf(result.document),
              "<a href=\"https://e.example/?utm_source=n&amp;id=7\" class=\"c\">x</a>");
    ASSERT_EQ(result.links.size(), 1u);
}

// With maxOpenElements divs already open the a cannot be opened, so neither the tag nor a link
// entry appears.
TEST(LinkCapture, AnchorAtTheDepthLimitMakesNoLink) {
    std::string input;
    for (size_t i = 0; i < HTMLSanitizer::maxOpenElements; ++i) {
        input += "<div>";
    }
    input += "<a href=\"https://e.example/\">x</a>";
    const auto result = HTMLSanitizer::sanitize(input, indirect());
    EXPECT_TRUE(result.links.empty());
    EXPECT_EQ(bodyOf(result.document).find("<a"), std::string::npos);
}

// A blocked remote image keeps alt and size but loses src and gets data-qp-blocked, while an
// allowed one is upgraded from http to https. A 1x1 image is removed and counted as a tracker
// either way. data:image/png is kept as written, case included, while svg+xml, text/html,
// relative, file:, javascript: and unresolved cid: sources remove the img.
TEST(LinkCapture, ImageSources) {
    struct Case {
        std::string input;
        bool allowRemote;
        std::string body;
        int blocked;
        int trackers;
    };
    const Case cases[] = {
        {"<img src=\"https://e.example/a.png\" alt=A width=200 height=50 onerror=x>", false,
         "<img alt=\"A\" width=\"200\" height=\"50\" data-qp-blocked=\"\">", 1, 0},
        {"<img src=\"HTTP://e.example/a.png\" width=200>", true,
         "<img src=\"https://e.example/a.png\" width=\"200\">", 0, 0},
        {"<img src=\"https://e.example/a.png?x=1&amp;y=2\">", true,
         "<img src=\"https://e.example/a.png?x=1&amp;y=2\">", 0, 0},
        {"<img src=\"https://e.example/a.gif\" width=1 height=1>", true, "", 0, 1},
        {"<img src=\"https://e.example/a.gif\" width=1 height=1>", false, "", 0, 1},
        {"<img src=\"DATA:IMAGE/PNG;BASE64,AAAA\">", false,
         "<img src=\"DATA:IMAGE/PNG;BASE64,AAAA\">", 0, 0},
        {"<img src=\"data:image/svg+xml;base64,AAAA\">x", false, "x", 0, 0},
        {"<img src=\"data:text/html,x\">", false, "", 0, 0},
        {"<img>", false, "", 0, 0},
        {"<img src=\"a.png\">", false, "", 0, 0},
        {"<img src=\"file:///etc/passwd\">", true, "", 0, 0},
        {"<img src=\"javascript:alert(1)\">", true, "", 0, 0},
        {"<img src=\"cid:missing\">", false, "", 0, 0},
    };
    for (const auto& c : cases) {
        const SanitizerOptions options{
            .allowRemoteImages = c.allowRemote, .inlineImages = {}, .indirectLinks = true};
        const auto result = HTMLSanitizer::sanitize(c.input, options);
        EXPECT_EQ(bodyOf(result.document), c.body) << c.input;
        EXPECT_EQ(result.blockedRemoteImages, c.blocked) << c.input;
        EXPECT_EQ(result.trackers, c.trackers) << c.input;
    }
}

// The id after cid: matches a key stored with angle brackets. The scheme's case is ignored and the
// id is percent-decoded before lookup. Each hit becomes a base64 data: URL carrying the part's
// type as given. The SVG part and the undecodable %ZZ remove their images.
TEST(LinkCapture, ContentIDImages) {
    SanitizerOptions options = indirect();
    options.inlineImages["<logo@x>"] = {"image/PNG", "\x89PNG"};
    options.inlineImages["plain@x"] = {"image/gif", "GIF8"};
    options.inlineImages["caf\xC3\xA9@x"] = {"image/jpeg", "JPEG"};
    options.inlineImages["vector@x"] = {"image/svg+xml", "<svg/>"};
    const auto result = HTMLSanitizer::sanitize(
        "<img src=\"cid:logo@x\" alt=l><img src=\"CID:plain@x\"><img src=\"cid:caf%C3%A9@x\">"
        "<img src=\"cid:vector@x\"><img src=\"cid:%ZZ\">",
        options);
    EXPECT_EQ(bodyOf(result.document), "<img src=\"data:image/PNG;base64," +
                                           base64::encode("\x89PNG") +
                                           "\" alt=\"l\">"
                                           "<img src=\"data:image/gif;base64,R0lGOA==\">"
                                           "<img src=\"data:image/jpeg;base64,SlBFRw==\">");

    // Kept as references to the parts (a reopened draft): the same images
    // stay, each under its one Content-ID; the others still go.
    options.keepContentIDs = true;
    // With keepContentIDs the same three images keep a lowercase cid: src with the decoded id
    // instead of a data: URL. The rest, file: included, are still removed.
    const auto kept = HTMLSanitizer::sanitize(
        "<img src=\"cid:logo@x\" alt=l><img src=\"CID:plain@x\"><img src=\"cid:caf%C3%A9@x\">"
        "<img src=\"cid:vector@x\"><img src=\"cid:%ZZ\"><img src=\"file:///etc/passwd\">",
        options);
    EXPECT_EQ(bodyOf(kept.document), "<img src=\"cid:logo@x\" alt=\"l\"><img src=\"cid:plain@x\">"
                                     "<img src=\"cid:caf\xC3\xA9@x\">");
}

TEST(LinkCapture, InlineImageBudgetIsSharedByTheDocument) {
    SanitizerOptions options = indirect();
    // 20u << 20 is 20 × 1,048,576 bytes per part.
    const std::string twentyMiB(20u << 20, 'x');
    options.inlineImages["a"] = {"image/png", twentyMiB};
    options.inlineImages["b"] = {"image/png", twentyMiB};
    options.inlineImages["small"] = {"image/png", "tiny"};
    // The first large part is inlined and spends the budget. The second and even the tiny third
    // are then shown blocked with data-qp-blocked, with alt kept.
    const auto result = HTMLSanitizer::sanitize(
        "<img src=\"cid:a\"><img src=\"cid:b\" alt=b><img src=\"cid:small\">", options);
    const std::string body = bodyOf(result.document);
    EXPECT_EQ(body.rfind("<img src=\"data:image/png;base64,", 0), 0u);
    const std::string tail = "<img alt=\"b\" data-qp-blocked=\"\"><img data-qp-blocked=\"\">";
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
}

} // namespace
} // namespace qp
