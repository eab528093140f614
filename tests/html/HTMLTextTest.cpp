/*
 * Tests plainText, which turns HTML into the text a reader would see. Blocks and <br> become line
 * breaks, table cells become tabs, list items get bullets or numbers, and entities are decoded.
 * Head content, scripts and comments vanish. A case table covers formatting; two more tests check
 * that unclosed constructs end the output rather than hanging, and that a large document keeps
 * every word in order.
 */
#include "html/HTMLText.hpp"

#include <gtest/gtest.h>
#include <string>

namespace qp {
namespace {

using HTMLSanitizer::plainText;
using namespace std::string_literals;

TEST(HTMLText, TextAsTheReaderSeesIt) {
    struct Case {
        std::string html;
        std::string text;
    };
    // The ol start value is read leniently: ' -2x' gives -2, and counting rises from there. A
    // start too large for int is clamped to 2147483647. A li outside any list gets a bullet, and
    // NUL characters are removed in text and inside pre.
    const Case cases[] = {
        {"<p>One <b>bold</b>\n  word</p><p>Two</p>", "One bold word\nTwo"},
        {"a<br>b<BR/>c", "a\nb\nc"},
        {"<div>x</div>y<div>z</div>", "x\ny\nz"},
        {"<ul><li>tea<li>milk</ul><ol start=\"3\"><li>three</li><li value=\"7\">seven<li>eight"
         "<ol><li>inner</ol><li>nine</ol>",
         "\u2022 tea\n\u2022 milk\n3. three\n7. seven\n8. eight\n1. inner\n9. nine"},
        {"<ol start=\" -2x\"><li>a<li>b</ol><ol start=99999999999><li>c</ol><li>d",
         "-2. a\n-1. b\n2147483647. c\n\u2022 d"},
        {"a\0b<pre>c\0d</pre>"s, "ab\ncd"},
        {"<table><tr><td>1</td><td>2</td></tr><tr><th>3</th><td>4</td></tr></table>", "1\t2\n3\t4"},
        {"<pre>  keep\n    this</pre>after", "  keep\n    this\nafter"},
        // Mail's line ends are CRLF; HTML drops one line end just after <pre>.
        {"<pre>\r\none\r\ntwo\rthree\r\n</pre>", "one\ntwo\nthree"},
        {"<p>x</p><pre>\ny</pre>", "x\ny"},
        {"<pre>\r\rz\n\n</pre>", "\nz"},
        {"Tom &amp; Jerry &lt;3 &#x263A; &unknown;", "Tom & Jerry <3 \u263A &unknown;"},
        {"<head><title>T</title><style>p{color:red}</style></head><body>Body</body>", "Body"},
        {"a<script>var x = '<p>no</p>';</script>b<!-- hidden -->c", "abc"},
        {"<a href=\"https://example.com/?a=1&b=2\" title='x > y'>link</a>", "link"},
        {"1 < 2 and 3 <> 4 </ 5", "1 < 2 and 3 <> 4 </ 5"},
        {"x<!doctype html>y<?pi?>z", "xyz"},
        {"<p>bad \xff byte</p>", "bad \uFFFD byte"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plainText(c.html), c.text) << c.html;
    }
}

TEST(HTMLText, AnUnclosedDroppedElementTakesTheRestAndNothingHangs) {
    EXPECT_EQ(plainText("shown<script>never"), "shown");
    EXPECT_EQ(plainText("shown<!-- never"), "shown");
    // An unfinished tag at the end drops the rest instead of appearing as text.
    EXPECT_EQ(plainText("shown<b"), "shown");
}

// Each of the 20000 lines is compared in order, so a word lost, added or moved anywhere fails at
// that exact line.
TEST(HTMLText, EveryWordOfALongDocumentIsKept) {
    std::string html;
    for (int i = 0; i < 20000; ++i) {
        html += "<p>Line " + std::to_string(i) + " with <b>some</b> words.</p>\n";
    }
    const std::string text = plainText(html);
    std::size_t lines = 0;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        ASSERT_EQ(text.substr(start, end - start),
                  "Line " + std::to_string(lines) + " with some words.");
        ++lines;
    }
    EXPECT_EQ(text.substr(start), "Line 19999 with some words.");
    EXPECT_EQ(lines, 19999u);
}

} // namespace
} // namespace qp
