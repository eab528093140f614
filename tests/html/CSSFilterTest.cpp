#include "html/CSSFilter.hpp"

#include "html/SanitizerLimits.hpp"

#include <gtest/gtest.h>
#include <string>

namespace qp {
namespace {

struct Case {
    std::string input;
    std::string expected;
};

TEST(CSSFilter, FiltersRules) {
    const Case cases[] = {
        {"color: red", "color: red"},
        {"color: red; <b>", "color: red; b>"},
        {"background: url(http://t.example/x.png)", "background: none"},
        // The function ends at the first ")", wherever it stands.
        {"background:url(\"javascript:alert(1)\")", "background:none\")"},
        {"background-image:  URL ( http://x/y ) ", "background-image:  none "},
        // An unclosed url() takes the rest.
        {"background:url(x; color:red", "background:none"},
        {"@import url(x.css); p{color:red}", " p{color:red}"},
        {"@IMPORT 'x.css'", ""},
        {"@font-face { font-family: x; src: url(f.woff) } p{}", " p{}"},
        {"width: expression(alert(1))", "width: (alert(1))"},
        {"behavior: url(x.htc)", "x: none"},
        {"-moz-binding : url(x.xml#y)", "x: none"},
        {"background: javascript:alert(1)", "background: alert(1)"},
        {"content: image-set('a.png' 1x)", "content: none"},
        // Every rule matches in any ASCII case.
        {"A:JavaScript:x;B:-MOZ-Binding:y;C:Behavior:z;D:ImAgE-SeT(q);E:eXpReSsIoN(1)",
         "A:x;B:x:y;C:x:z;D:none;E:(1)"},
        {"@Font-Face{x}@ImPoRt y;Z:Url(w)", "Z:none"},
        {"position: fixed; top:0", "position:static; top:0"},
        {"POSITION:STICKY", "position:static"},
        {"position:absolute", "position:static"},
        {"position: relative", "position: relative"},
        {"/* c */color:red", "color:red"},
        {"color:red /* open", "color:red /* open"},
        // Later rules see earlier results; later passes see whole passes.
        {"background: u/**/rl(x)", "background: none"},
        {"javajavascript:script:x", "x"},
        {"expexpression(ression(1)", "exp(ression(1)"},
        // Escapes are decoded before matching.
        {"background: \\75 rl(x)", "background: none"},
        {"a\\000000b", "ab"},
        {"a\\5c b", "ab"},
        {"\\u\\r\\l(x)", "none"},
        {"\\3c/style>", "/style>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLSanitizer::sanitizeCSS(c.input), c.expected) << c.input;
    }
}

TEST(CSSFilter, DecodesEscapes) {
    const Case cases[] = {
        {"plain", "plain"},
        {"\\41 B", "AB"},
        {"\\41  B", "A B"},  // one space belongs to the escape, the next stays
        {"\\41\tB", "AB"},   // so does a tab
        {"\\41\rB", "A\rB"}, // a carriage return does not
        {"\\0000041B", "\x04"
                       "1B"}, // at most six digits
        {"\\D800x", "x"},     // surrogate
        {"\\110000x", "x"},   // beyond Unicode
        {"\\1F600", "\xF0\x9F\x98\x80"},
        {"a\\\nb", "a\nb"}, // an escaped line break keeps the break
        {"a\\", "a"},
        {"\\\\", ""},
        {"\\\xC3\xA9", "\xC3\xA9"},
        {"\\g", "g"},
        {"\xFF\\41", "\xEF\xBF\xBD"
                     "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HTMLSanitizer::decodeCSSEscapes(c.input), c.expected) << c.input;
    }
}

TEST(CSSFilter, NonAsciiTextIsStillFiltered) {
    EXPECT_EQ(HTMLSanitizer::sanitizeCSS("font-family:\"\xE3\x83\xA1\"; background:url(x)"),
              "font-family:\"\xE3\x83\xA1\"; background:none");
    EXPECT_EQ(HTMLSanitizer::sanitizeCSS("font-family:\"\xE3\x83\xA1\""),
              "font-family:\"\xE3\x83\xA1\"");
}

// Crafted style sheets must not hang the reader: each bound fails closed.
TEST(CSSFilter, FailsClosedOnHostileInput) {
    // Over the length limit.
    EXPECT_EQ(HTMLSanitizer::sanitizeCSS(std::string(HTMLSanitizer::maxCSSBytes + 1, 'a')), "");
    // Quadratic for a backtracking engine: many comment openers, no closer.
    const auto repeated = [](std::string_view piece) {
        std::string out;
        while (out.size() + piece.size() <= HTMLSanitizer::maxCSSBytes) {
            out += piece;
        }
        return out;
    };
    for (const std::string_view piece : {"/* ", "@font-face{", "@font-face {/*"}) {
        const std::string css = repeated(piece);
        EXPECT_TRUE(HTMLSanitizer::sanitizeCSS(css).empty()) << piece;
    }
    // Each pass removes one level of this nest: one level too deep fails
    // closed, one level less is still filtered exactly.
    const auto nest = [](int depth) {
        std::string out;
        for (int i = 0; i < depth; ++i) {
            out = "java" + out + "script:";
        }
        return out + "x";
    };
    EXPECT_TRUE(HTMLSanitizer::sanitizeCSS(nest(HTMLSanitizer::maxCSSPasses)).empty());
    EXPECT_EQ(HTMLSanitizer::sanitizeCSS(nest(HTMLSanitizer::maxCSSPasses - 1)), "x");
}

// Style attributes and elements of one document share one budget: once
// crafted ones have spent it, CSS that needs matching fails closed, while CSS
// without anything to filter still passes.
TEST(CSSFilter, SharedBudgetFailsClosedWhenSpent) {
    HTMLSanitizer::CSSBudget spent{0, 0};
    EXPECT_EQ(HTMLSanitizer::sanitizeCSS("color:red", spent), "color:red");
    EXPECT_EQ(HTMLSanitizer::sanitizeCSS("background:url(x)", spent), "");

    std::string crafted;
    for (int i = 0; i < 700; ++i) {
        crafted += "@font-face{";
    }
    HTMLSanitizer::CSSBudget budget;
    int passedThrough = 0;
    for (int i = 0; i < 20; ++i) {
        passedThrough += HTMLSanitizer::sanitizeCSS(crafted, budget) == crafted ? 1 : 0;
    }
    EXPECT_GE(passedThrough, 1); // each alone is within a call's share
    EXPECT_LT(passedThrough, 20);
    EXPECT_EQ(HTMLSanitizer::sanitizeCSS("background:url(x)", budget), "");
    EXPECT_EQ(HTMLSanitizer::sanitizeCSS("color:blue", budget), "color:blue");

    // Ordinary filtering costs next to nothing.
    HTMLSanitizer::CSSBudget fresh;
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(HTMLSanitizer::sanitizeCSS("position:fixed;background:url(x) /* c */", fresh),
                  "position:static;background:none ");
    }
}

TEST(CSSFilter, LargeOrdinaryStyleSheetPassesUnchanged) {
    std::string sheet;
    std::string expected;
    while (sheet.size() < HTMLSanitizer::maxCSSBytes - 200) {
        sheet += ".c{color:#333;font-size:14px;position:relative;padding:0 4px}/* n */\n";
        expected += ".c{color:#333;font-size:14px;position:relative;padding:0 4px}\n";
    }
    EXPECT_TRUE(HTMLSanitizer::sanitizeCSS(sheet) == expected);
}

} // namespace
} // namespace qp
