/*
 * Exercises the sanitizer through sanitizedBody, which yields just the sanitized body markup, and
 * also calls its building blocks directly. These are the name tables, attribute parsing, element
 * skipping, byte search, and sanitize with its counters. Each table case pairs raw input with the
 * exact expected body, so order, casing and quoting of the output are pinned down too. Budget and
 * depth tests check that limits are shared within one document and start fresh for the next. A
 * threaded test checks that concurrent runs give the same result as a single run.
 */
#include "html/HTMLSanitizer.hpp"

#include "SanitizerTestSupport.hpp"
#include "html/SanitizerLimits.hpp"
#include "html/SanitizerState.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace qp {
namespace {

using testing::sanitizedBody;

// One input document paired with the exact body markup expected from it.
struct Case {
    std::string input;
    std::string expected;
};

void expectBodies(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The input is streamed with each failure so a mismatch in a long table names its case,
        // and EXPECT lets the remaining cases still run.
        EXPECT_EQ(sanitizedBody(c.input), c.expected) << "input: " << c.input;
    }
}

// Lookups must match whole names only.
TEST(HTMLSanitizer, TablesHoldTheirNames) {
    for (const auto* table :
         {&HTMLSanitizer::allowedTags(), &HTMLSanitizer::voidElements(),
          &HTMLSanitizer::droppedElements(), &HTMLSanitizer::allowedAttributes()}) {
        // Every name a table yields must be found in that same table.
        for (std::string_view name : *table) {
            EXPECT_TRUE(table->contains(name)) << name;
            // A listed name with one extra letter must not match, so a prefix of a longer name
            // never counts.
            EXPECT_FALSE(table->contains(std::string(name) + "x")) << name;
        }
        // The empty name is in none of the tables.
        EXPECT_FALSE(table->contains(""));
    }
    // Every void element must also be an allowed tag.
    for (std::string_view name : HTMLSanitizer::voidElements()) {
        EXPECT_TRUE(HTMLSanitizer::allowedTags().contains(name)) << name;
    }
    // style is in neither the allowed nor the dropped table; its content goes through the CSS
    // filter instead (see StyleElements). href and src are absent from the generic attribute list
    // because links and images are rewritten separately, as the LinkCapture tests show.
    EXPECT_FALSE(HTMLSanitizer::allowedTags().contains("style"));
    EXPECT_FALSE(HTMLSanitizer::droppedElements().contains("style"));
    EXPECT_FALSE(HTMLSanitizer::allowedAttributes().contains("href"));
    EXPECT_FALSE(HTMLSanitizer::allowedAttributes().contains("src"));
}

// A '<' that does not begin a tag, comment or declaration is escaped as text. An unclosed comment,
// '<!' or '<?' swallows the rest of the input. Open elements are closed at the end in nesting
// order. An end tag for an outer element closes the inner ones first, so '<div><span>x</div>'
// yields '</span></div>'. Invalid UTF-8 bytes become U+FFFD (EF BF BD) in text and in attribute
// values alike.
TEST(HTMLSanitizer, Tokenizer) {
    expectBodies({
        {"a < b > c", "a &lt; b &gt; c"},
        {"&amp; &nbsp; &bogus;", "&amp; &nbsp; &bogus;"},
        {"x<", "x&lt;"},
        {"x</", "x&lt;/"},
        {"x</ p>y", "x&lt;/ p&gt;y"},
        {"x<3 y", "x&lt;3 y"},
        {"x<=y", "x&lt;=y"},
        {"<!-- c -->x", "x"},
        {"x<!-- never closed <b>y</b>", "x"},
        {"<!-->x-->y", "y"},
        {"<!DOCTYPE html><p>x</p>", "<p>x</p>"},
        {"<?xml version=\"1.0\"?>x", "x"},
        {"<!x", ""},
        {"x<?", "x"},
        {"<p>a<p>b", "<p>a<p>b</p></p>"},
        {"<div><span>x</div>y</span>", "<div><span>x</span></div>y"},
        {"<br/><BR><br />x</br></img>", "<br><br><br>x"},
        {"<blink>x</blink>", "x"},
        {"<form action=\"https://e.example/\"><b>x</b></form>", "<b>x</b>"},
        {"<html><head><meta charset=x><link rel=stylesheet href=y></head><body>x</body></html>",
         "x"},
        {"x<b", "x<b></b>"},
        {"<B>x</B >", "<b>x</b>"},
        // Anything between an end tag's name and its ">" is ignored, quotes included.
        {"<p>a</p class=\"x>y\">z", "<p>a</p>y\"&gt;z"},
        {"<p>caf\xC3\xA9 \xE2\x9C\x93</p>", "<p>caf\xC3\xA9 \xE2\x9C\x93</p>"},
        {"a\xFF"
         "b<p title=\"\xC0\">c",
         "a\xEF\xBF\xBD"
         "b<p title=\"\xEF\xBF\xBD\">c</p>"},
    });
}

// A dropped element loses its tag and all content up to its end tag, matched without regard to
// case. Without an end tag everything after the start tag is lost, as the third case shows.
TEST(HTMLSanitizer, DroppedElements) {
    expectBodies({
        {"<script>alert(1)</script>x", "x"},
        {"<ScRiPt>alert(1)</sCrIpT>x", "x"},
        {"<script>never closed<p>x</p>", ""},
        {"<title>Subject</title>x", "x"},
        {"<svg><script>1</script></svg>x", "x"},
        {"<iframe src=\"https://e.example\"></iframe>x", "x"},
        {"<textarea><b>x</b></textarea>y", "y"},
        // The end-tag search looks only at the name's letters.
        {"<script>1</scriptx>y", "y"},
        {"<xmp><script>1</script></xmp>y", "y"},
        {"<noscript><img src=x></noscript>y", "y"},
        {"<button>b</button><select><option>o</option></select>y", "y"},
        // A link's text never collects dropped content.
        {"<a href=\"https://e.example/\">a<script>s</script>b</a>",
         "<a href=\"quillpost-link:0\" title=\"https://e.example/\">ab</a>"},
    });
}

// A style element is kept but loses its attributes, and its text runs through the CSS filter:
// url() becomes none and every '<' is removed. The CSS escape \3c therefore cannot produce a
// closing tag. An unclosed style takes the rest of the input and is closed at the end.
TEST(HTMLSanitizer, StyleElements) {
    expectBodies({
        {"<style>p{color:red}</style>x", "<style>p{color:red}</style>x"},
        {"<style media=\"screen\">p{}</style>", "<style>p{}</style>"},
        {"<style>a{background:url(x)}</STYLE>y", "<style>a{background:none}</style>y"},
        {"<style>p{}</style x>y", "<style>p{}</style>y"},
        {"<style>b{} <p>never closed", "<style>b{} p>never closed</style>"},
        {"<style>\\3c/style><script>1</script></style>x",
         "<style>/style>script>1/script></style>x"},
    });
}

// Only the first of duplicate attributes survives, and names are lowercased. Values are always
// re-quoted with double quotes and re-escaped, and a valueless attribute gets an empty value.
// Inline style goes through the CSS filter, turning position:fixed into static and url() into
// none. Unlisted names such as id, href, src and data-qp-blocked are removed here, so input cannot
// supply the blocked-image marker itself.
TEST(HTMLSanitizer, Attributes) {
    expectBodies({
        {"<p onclick=\"alert(1)\" CLASS=one class=two>x</p>", "<p class=\"one\">x</p>"},
        {"<td nowrap>x</td>", "<td nowrap=\"\">x</td>"},
        {"<p class=a/>x", "<p class=\"a/\">x</p>"},
        {"<p title='it&#39;s'>x</p>", "<p title=\"it&#39;s\">x</p>"},
        {"<p title=\"a&amp;b <c>\">x</p>", "<p title=\"a&amp;b &lt;c&gt;\">x</p>"},
        {"<p class=\"open>x", "<p class=\"open&gt;x\"></p>"},
        {"<p class = 'a' title=b>x</p>", "<p class=\"a\" title=\"b\">x</p>"},
        {"<p =x class=y>z</p>", "<p class=\"y\">z</p>"},
        {"<p class=\"a\"title=\"b\">x</p>", "<p class=\"a\" title=\"b\">x</p>"},
        {"<p/class=a>x</p>", "<p class=\"a\">x</p>"},
        {"<p class", "<p class=\"\"></p>"},
        {"<p class=", "<p class=\"\"></p>"},
        {"<p style=\"color:red;position:fixed\">x</p>",
         "<p style=\"color:red;position:static\">x</p>"},
        {"<p style=\"background:url(&quot;x&quot;)\">x</p>", "<p style=\"background:none\">x</p>"},
        {"<p data-x=1 id=y name=z srcdoc=w href=v src=u data-qp-blocked>x</p>", "<p>x</p>"},
        {"<table cellpadding=0 cellspacing=0 border=0 width=\"100%\"><tr><td colspan=2 "
         "bgcolor=#fff valign=top>x</td></tr></table>",
         "<table cellpadding=\"0\" cellspacing=\"0\" border=\"0\" width=\"100%\"><tr><td "
         "colspan=\"2\" bgcolor=\"#fff\" valign=\"top\">x</td></tr></table>"},
    });
}

// parseAttributes starts at the given offset and returns lowercased name/value pairs plus the
// offset just past the closing '>'. A '/' inside a name stays part of it (e/f), while '/' just
// before '>' ends the tag without a value.
TEST(HTMLSanitizer, ParsesAttributesDirectly) {
    const std::string input = " A=1 b='2' c=\"3\" d e/f g/>rest";
    const auto parsed = HTMLSanitizer::parseAttributes(input, 0);
    const HTMLSanitizer::Attributes expected{{"a", "1"}, {"b", "2"},  {"c", "3"},
                                             {"d", ""},  {"e/f", ""}, {"g", ""}};
    EXPECT_EQ(parsed.pairs, expected);
    EXPECT_EQ(input.substr(parsed.end), "rest");
    // Starting at the end of the input returns end unchanged.
    EXPECT_EQ(HTMLSanitizer::parseAttributes(input, input.size()).end, input.size());
    // A quoted value is searched to the end of the whole input.
    const std::string open = "<p x=\"a>b</p>c";
    // Offset 2 is the space after '<p'. The unclosed quote then takes the whole rest of the input
    // as the value, and end becomes the input size.
    const auto unclosed = HTMLSanitizer::parseAttributes(open, 2);
    EXPECT_EQ(unclosed.pairs, (HTMLSanitizer::Attributes{{"x", "a>b</p>c"}}));
    EXPECT_EQ(unclosed.end, open.size());
}

// skipElement returns where the end tag starts and where it ends. In '<b>x</SCRIPT >y' the end tag
// starts at 4 and its '>' is at 13, so end is 14, with case and the space before '>' ignored.
// Without a matching end tag both offsets are the input size.
TEST(HTMLSanitizer, SkipsElementsAndSearchesBytes) {
    const std::string input = "<b>x</SCRIPT >y";
    const auto skipped = HTMLSanitizer::skipElement(input, "script", 0);
    EXPECT_EQ(skipped.endTagStart, 4u);
    EXPECT_EQ(skipped.end, 14u);
    const auto missing = HTMLSanitizer::skipElement(input, "style", 0);
    EXPECT_EQ(missing.endTagStart, input.size());
    EXPECT_EQ(missing.end, input.size());
    const std::string noGt = "a</script";
    // An end tag lacking its '>' is still found at 1, but end runs to the input size.
    EXPECT_EQ(HTMLSanitizer::skipElement(noGt, "script", 0).endTagStart, 1u);
    EXPECT_EQ(HTMLSanitizer::skipElement(noGt, "script", 0).end, noGt.size());

    // indexOfBytes returns the first match at or after the start offset. It returns nullopt when
    // the needle is longer than what remains or the start lies past the end.
    EXPECT_EQ(HTMLSanitizer::indexOfBytes("abcabc", "bc", 2), 4u);
    EXPECT_EQ(HTMLSanitizer::indexOfBytes("abcabc", "bc", 5), std::nullopt);
    EXPECT_EQ(HTMLSanitizer::indexOfBytes("abc", "abcd", 0), std::nullopt);
    EXPECT_EQ(HTMLSanitizer::indexOfBytes("abc", "c", 7), std::nullopt);
}

// Twenty style attributes, each with 700 unclosed '@font-face{' openers, spend the one CSS budget
// of this document. After that, a later style that needs rewriting comes out empty, while plain
// color:red still passes unchanged.
TEST(HTMLSanitizer, DocumentSharesOneCSSBudget) {
    std::string crafted;
    for (int i = 0; i < 700; ++i) {
        crafted += "@font-face{";
    }
    std::string input;
    for (int i = 0; i < 20; ++i) {
        input += "<p style=\"" + crafted + "\">x</p>";
    }
    input += "<p style=\"background:url(y)\">a</p><p style=\"color:red\">b</p>";
    const std::string body = sanitizedBody(input);
    const std::string tail = "<p style=\"\">a</p><p style=\"color:red\">b</p>";
    ASSERT_GE(body.size(), tail.size());
    EXPECT_EQ(body.substr(body.size() - tail.size()), tail);
    // A fresh document has its own budget.
    EXPECT_EQ(sanitizedBody("<p style=\"background:url(y)\">a</p>"),
              "<p style=\"background:none\">a</p>");
}

// One more <div> than maxOpenElements is opened, and the extra one is dropped. At that depth the
// img is still kept, while <b> is dropped and only its text x remains. Every kept div is closed at
// the end.
TEST(HTMLSanitizer, DepthLimit) {
    const auto limit = HTMLSanitizer::maxOpenElements;
    std::string input;
    for (size_t i = 0; i <= limit; ++i) {
        input += "<div>";
    }
    input += "<img src=\"data:image/png;base64,AA==\"><b>x</b>";
    std::string expected;
    for (size_t i = 0; i < limit; ++i) {
        expected += "<div>";
    }
    expected += "<img src=\"data:image/png;base64,AA==\">x";
    for (size_t i = 0; i < limit; ++i) {
        expected += "</div>";
    }
    EXPECT_EQ(sanitizedBody(input), expected);
}

// With remote images off, the normal-size remote image counts as blocked and the 1x1 one as a
// tracker. The link is recorded with its text, and the document carries the data:-only image
// policy. An empty input gives exactly the empty wrapped document.
TEST(HTMLSanitizer, ResultCarriesDocumentAndCounters) {
    const SanitizerOptions options{
        .allowRemoteImages = false, .inlineImages = {}, .indirectLinks = true};
    const auto result = HTMLSanitizer::sanitize(
        "<a href=\"https://e.example/\">e</a><img src=\"https://e.example/a.png\" width=200>"
        "<img src=\"https://e.example/p.gif\" width=1 height=1>",
        options);
    EXPECT_EQ(result.document.rfind(HTMLSanitizer::documentPrefix, 0), 0u);
    EXPECT_NE(result.document.find("img-src data:;"), std::string::npos);
    ASSERT_EQ(result.links.size(), 1u);
    EXPECT_EQ(result.links[0].text, "e");
    EXPECT_EQ(result.blockedRemoteImages, 1);
    EXPECT_EQ(result.trackers, 1);
    EXPECT_EQ(HTMLSanitizer::sanitize("", options).document,
              HTMLSanitizer::wrapDocument("", false));
}

} // namespace
} // namespace qp

namespace qp {
namespace {

// Runs share only the compiled tables and patterns; several readers at once
// must get exactly what one reader alone gets.
TEST(HTMLSanitizer, ConcurrentRunsAgree) {
    const std::string html = "<style>p{background:url(x);position:fixed}/* c */</style>"
                             "<p style=\"color:red;background:URL(y);-moz-binding:z\">x</p>"
                             "<p style=\"font-family:'\xE3\x83\xA1';background:url(z)\">y</p>"
                             "<a href=\"https://e.example/?utm_source=a&amp;id=1\">link</a>"
                             "<img src=\"https://e.example/p.gif\" width=1 height=1>";
    const SanitizerOptions options{
        .allowRemoteImages = false, .inlineImages = {}, .indirectLinks = true};
    // The single-threaded result is the reference that every threaded run must equal.
    const SanitizedHTML expected = HTMLSanitizer::sanitize(html, options);
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    // Eight threads each run sanitize 50 times. The counter is atomic because all threads
    // increment it.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                if (!(HTMLSanitizer::sanitize(html, options) == expected)) {
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        // All threads must finish before the count is read.
        thread.join();
    }
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
} // namespace qp
