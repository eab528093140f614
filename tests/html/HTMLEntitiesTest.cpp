#include "html/HTMLEntities.hpp"

#include <gtest/gtest.h>
#include <random>

namespace qp {
namespace {

using HTMLSanitizer::decodeEntities;
using HTMLSanitizer::escape;

TEST(HTMLEntities, DecodesReferences) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"no references here", "no references here"},
        {"a &amp; b &lt;c&gt; d", "a & b <c> d"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&AMP; &Lt; &QUOT;", "& < \""},
        {"&nbsp;&copy;&hellip;&mdash;&ldquo;&rdquo;", "\u00A0\u00A9\u2026\u2014\u201C\u201D"},
        {"java&colon;script&Tab;x&NewLine;y", "java:script\tx\ny"},
        // Without the semicolon a reference ends at the end of the text, at
        // white space, "<" or another "&".
        {"fish &amp", "fish &"},
        {"&amp chips", "& chips"},
        {"&lt<b>", "<<b>"},
        {"&#65 &#x42", "A B"},
        {"&amp&amp;", "&&"},
        // The digits end the numeric reference; what follows is text, and
        // the semicolon stays because it does not follow the digits.
        {"&#x41zz;", "Azz;"},
        {"&#65x;", "Ax;"},
        // Only whole names count: no longest-prefix matching.
        {"&ampx;", "&ampx;"},
        {"&notareference;", "&notareference;"},
        {"fish & chips", "fish & chips"},
        {"&&amp;", "&&"},
        {"&;", "&;"},
        {"&", "&"},
        {"&#;&#x;&#xg;", "&#;&#x;&#xg;"},
        // Surrogates, values beyond U+10FFFF and numbers beyond 32 bits stay.
        {"&#xD800;", "&#xD800;"},
        {"&#xDFFF;", "&#xDFFF;"},
        {"&#x110000;", "&#x110000;"},
        {"&#99999999999;", "&#99999999999;"},
        {"&#x100000000;", "&#x100000000;"},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&#x1F600;", "\U0001F600"},
        {"&#0000000000065;", "A"},
        // Digits of other scripts and fullwidth hex digits are part of the
        // run but not a number.
        {"&#\u0661\u0662;", "&#\u0661\u0662;"},
        {"&#12\u0663;", "&#12\u0663;"},
        {"&#x\uFF11;", "&#x\uFF11;"},
        // An "&" carrying a combining mark is not an ampersand.
        {"&\u0301amp;", "&\u0301amp;"},
        {"&amp\u0301;", "&amp\u0301;"},
        {"caf\xC3\xA9 &amp; th\xC3\xA9", "caf\xC3\xA9 & th\xC3\xA9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeEntities(c.input), c.expected) << c.input;
    }
}

TEST(HTMLEntities, DecodesTheNullCharacter) {
    EXPECT_EQ(decodeEntities("a&#0;b"), std::string("a\0b", 3));
}

TEST(HTMLEntities, ReadsNamesOfAtMost32Characters) {
    const std::string forty(40, 'a');
    EXPECT_EQ(decodeEntities("&" + forty + ";"), "&" + forty + ";");
    // A numeric reference whose 32-character name cuts its digits decodes
    // the digits it has.
    const std::string longNumber = "&#" + std::string(30, '0') + "65;";
    EXPECT_EQ(decodeEntities(longNumber), std::string("\x06") + "5;");
    // A name that fills all 32 characters was not ended by its ";", so the
    // ";" after it is text.
    EXPECT_EQ(decodeEntities("&#" + std::string(29, '0') + "65;"), "A;");
    EXPECT_EQ(decodeEntities("&#" + std::string(28, '0') + "65;"), "A");
}

// ASCII text takes a shorter way than text with other characters; both must
// read references alike. A trailing space and a non-ASCII letter send the
// same text the other way without touching any reference before them.
TEST(HTMLEntities, AsciiTextDecodesLikeOtherText) {
    const std::vector<std::string> pieces{
        "&",  "&",    "#",    "x",      "X",    ";",    ";",  "amp",  "AMP",
        "lt", "nbsp", "quot", "colon",  "ampx", "0",    "1",  "6",    "5",
        "9",  "41",   "D800", "110000", "F",    "g",    "zz", " ",    "\r\n",
        "\r", "\n",   "\t",   "\f",     "\v",   "\x1F", "<",  "\x01", std::string(31, 'a')};
    const std::string tail = " \xC3\xA9";
    std::mt19937 random(20261214);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            text += pieces[random() % pieces.size()];
        }
        EXPECT_EQ(decodeEntities(text) + tail, decodeEntities(text + tail)) << text;
    }
}

TEST(HTMLEntities, EscapesTheFiveCharacters) {
    EXPECT_EQ(escape("&<>\"'"), "&amp;&lt;&gt;&quot;&#39;");
    EXPECT_EQ(escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(escape("caf\xC3\xA9 / plain"), "caf\xC3\xA9 / plain");
    EXPECT_EQ(decodeEntities(escape("a<b & 'c' \"d\">")), "a<b & 'c' \"d\">");
}

} // namespace
} // namespace qp
