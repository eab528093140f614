/*
 * Tests the plain-text renderer. It escapes a text, turns web and mailto addresses matched by a
 * pattern into indexed anchors, and wraps the result in a qp-plain div inside the shared document
 * template. Helpers cut the body out of that block and build the expected anchor markup, so each
 * case states only the body. An anchor's href carries its index into result.links, and its title
 * shows the cleaned URL, while its text and record keep the address as written. Cases also cover
 * empty input, non-ASCII offsets, invalid UTF-8 and concurrent renders.
 */
#include "html/PlainTextRenderer.hpp"

#include "html/DocumentTemplate.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace qp {
namespace {

using HTMLSanitizer::render;

// The exact start tag the renderer writes. block() searches for it byte for byte, and the pattern
// test pins its length at 22.
constexpr std::string_view blockStart = "<div class=\"qp-plain\">";

// The body between the block's start tag and its end tag.
std::string block(const SanitizedHTML& result) {
    // The first start tag and the last "</div>" bound the body. On a miss, the failure branch
    // returns empty so that substr is never reached. Example: "<div class=\"qp-plain\">hi</div>"
    // gives start 0 and end 24, so the length is 24 - 0 - 22 = 2, which is "hi".
    const auto start = result.document.find(blockStart);
    const auto end = result.document.rfind("</div>");
    if (start == std::string::npos || end == std::string::npos || end < start) {
        ADD_FAILURE() << result.document;
        return {};
    }
    return result.document.substr(start + blockStart.size(), end - start - blockStart.size());
}

// The href uses the quillpost-link scheme with the record's zero-based index. Title and text are
// pasted unescaped, so callers pass them already escaped, as with &amp; below.
std::string anchor(int index, std::string_view title, std::string_view text) {
    return "<a href=\"quillpost-link:" + std::to_string(index) + "\" title=\"" +
           std::string(title) + "\">" + std::string(text) + "</a>";
}

// Pins the lengths of the link pattern and of the block start tag, so an edit to either is caught
// here.
TEST(PlainTextRenderer, PatternIsAsPublished) {
    EXPECT_EQ(HTMLSanitizer::plainTextLinkPattern.size(), 59u);
    EXPECT_EQ(blockStart.size(), 22u);
}

TEST(PlainTextRenderer, LinksWebAndMailAddresses) {
    struct Case {
        std::string text;
        std::string body;
        std::vector<std::string> linkTexts;
    };
    const Case cases[] = {
        {"See https://example.com/page.",
         "See " + anchor(0, "https://example.com/page", "https://example.com/page") + ".",
         {"https://example.com/page"}},
        {"(https://example.com/a) and [http://b.example/x]!",
         "(" + anchor(0, "https://example.com/a", "https://example.com/a") + ") and [" +
             anchor(1, "http://b.example/x", "http://b.example/x") + "]!",
         {"https://example.com/a", "http://b.example/x"}},
        {"Trailing punctuation: https://e.example/a?!,;:",
         "Trailing punctuation: " + anchor(0, "https://e.example/a", "https://e.example/a") +
             "?!,;:",
         {"https://e.example/a"}},
        {"HTTPS://EXAMPLE.COM/X",
         anchor(0, "https://EXAMPLE.COM/X", "HTTPS://EXAMPLE.COM/X"),
         {"HTTPS://EXAMPLE.COM/X"}},
        // Two characters after the slashes at least.
        {"https://a and https://ab",
         "https://a and " + anchor(0, "https://ab", "https://ab"),
         {"https://ab"}},
        {"Write to mailto:me@example.com?subject=Hi now",
         "Write to " +
             anchor(0, "mailto:me@example.com?subject=Hi", "mailto:me@example.com?subject=Hi") +
             " now",
         {"mailto:me@example.com?subject=Hi"}},
        // Quotes and angle brackets end a link.
        {"<https://e.example/x> \"https://f.example/y\"",
         "&lt;" + anchor(0, "https://e.example/x", "https://e.example/x") + "&gt; &quot;" +
             anchor(1, "https://f.example/y", "https://f.example/y") + "&quot;",
         {"https://e.example/x", "https://f.example/y"}},
        // A match that is not a URL stays text and takes no index.
        {"https://exa|mple.com/ then https://ok.example",
         "https://exa|mple.com/ then " + anchor(0, "https://ok.example", "https://ok.example"),
         {"https://ok.example"}},
        // A no-break space is white space to the pattern.
        {"https://a.example/x\u00A0more",
         anchor(0, "https://a.example/x", "https://a.example/x") + "\u00A0more",
         {"https://a.example/x"}},
        {"httpx://nope.example ftp://nope.example", "httpx://nope.example ftp://nope.example", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const SanitizedHTML result = render(c.text);
        EXPECT_EQ(block(result), c.body);
        // Link texts are gathered in record order, so the comparison also checks that records line
        // up with the anchor indexes.
        std::vector<std::string> texts;
        for (const auto& link : result.links) {
            texts.push_back(link.text);
        }
        EXPECT_EQ(texts, c.linkTexts);
    }
}

// Only the title drops utm_source. The visible text, with & escaped as &amp;, and the record both
// keep the full address.
TEST(PlainTextRenderer, TooltipIsCleanedWhileTextAndRecordKeepTheURL) {
    const std::string address = "https://shop.example/item?utm_source=news&id=42";
    const SanitizedHTML result = render("Buy: " + address + "\n");
    EXPECT_EQ(block(result), "Buy: " +
                                 anchor(0, "https://shop.example/item?id=42",
                                        "https://shop.example/item?utm_source=news&amp;id=42") +
                                 "\n");
    ASSERT_EQ(result.links.size(), 1u);
    EXPECT_EQ(result.links[0].url.absoluteString(), address);
    EXPECT_EQ(result.links[0].text, address);
}

// The five HTML-special characters are escaped, with the apostrophe as &#39;. Newlines, tabs,
// carriage returns and leading spaces are left as they are.
TEST(PlainTextRenderer, EscapesTextAndKeepsLayout) {
    const std::string text = "<b>not bold</b> & 'quoted' \"too\"\n\n  indented\tline\r\n";
    const SanitizedHTML result = render(text);
    EXPECT_EQ(block(result),
              "&lt;b&gt;not bold&lt;/b&gt; &amp; &#39;quoted&#39; &quot;too&quot;\n\n"
              "  indented\tline\r\n");
    EXPECT_TRUE(result.links.empty());
}

// Empty input still gives the whole wrapped document around an empty block, with no links and zero
// counts.
TEST(PlainTextRenderer, EmptyTextGivesAnEmptyBlock) {
    const SanitizedHTML result = render("");
    EXPECT_EQ(result.document,
              HTMLSanitizer::wrapDocument("<div class=\"qp-plain\"></div>", false));
    EXPECT_TRUE(result.links.empty());
    EXPECT_EQ(result.blockedRemoteImages, 0);
    EXPECT_EQ(result.trackers, 0);
}

// The document must equal the template built with remote images off and carry an img-src policy
// limited to data: URLs.
TEST(PlainTextRenderer, DocumentAllowsNoRemoteImages) {
    const SanitizedHTML result = render("hello");
    EXPECT_EQ(result.document,
              HTMLSanitizer::wrapDocument("<div class=\"qp-plain\">hello</div>", false));
    EXPECT_NE(result.document.find("img-src data:;"), std::string::npos);
}

// The text before the link holds multi-byte characters, so the link must be cut at the right byte
// offsets. The title gets the host in xn-- form and the path percent-encoded, while the anchor
// text and the record keep the UTF-8 as written.
TEST(PlainTextRenderer, KeepsOffsetsAcrossNonASCIIText) {
    const std::string text = "\xF0\x9F\x98\x80 caf\xC3\xA9 https://b\xC3\xBC"
                             "cher.example/s\xC3\xA9ite \xF0\x9F\x98\x80";
    const SanitizedHTML result = render(text);
    const std::string shown = "https://b\xC3\xBC"
                              "cher.example/s\xC3\xA9ite";
    EXPECT_EQ(block(result), "\xF0\x9F\x98\x80 caf\xC3\xA9 " +
                                 anchor(0, "https://xn--bcher-kva.example/s%C3%A9ite", shown) +
                                 " \xF0\x9F\x98\x80");
    ASSERT_EQ(result.links.size(), 1u);
    EXPECT_EQ(result.links[0].text, shown);
    EXPECT_EQ(result.links[0].url.host(), "xn--bcher-kva.example");
}

// An invalid byte becomes the replacement character, and the link after it is still found and
// indexed 0.
TEST(PlainTextRenderer, InvalidUTF8BecomesReplacementCharacters) {
    const SanitizedHTML result = render("a\xFF https://e.example b");
    EXPECT_EQ(block(result),
              "a\xEF\xBF\xBD " + anchor(0, "https://e.example", "https://e.example") + " b");
}

// Each thread matches with its own expression: renders on many threads at
// once, one after another on each, give what one thread alone gives.
TEST(PlainTextRenderer, RendersAlikeOnManyThreadsAtOnce) {
    // Forty lines, each with a distinct link and markup to escape, so a render disturbed by
    // another thread would show in the links or the escaping.
    std::string text;
    for (int i = 0; i < 40; ++i) {
        text += "see https://example.com/" + std::to_string(i) + " <b> & more\n";
    }
    // The single-threaded render is the reference. Eight threads each render 20 times against it
    // and also compare two renders of "plain". The mismatch count is atomic because every thread
    // adds to it.
    const SanitizedHTML expected = render(text);
    ASSERT_EQ(expected.links.size(), 40u);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20; ++i) {
                if (!(render(text) == expected) || !(render("plain") == render("plain"))) {
                    ++mismatches;
                }
            }
        });
    }
    // Every thread is joined before the counter is read, so all increments are counted.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace qp
