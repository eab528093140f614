#include "util/Graphemes.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(Graphemes, EndsOfUserPerceivedCharacters) {
    struct Case {
        std::string text;
        std::vector<size_t> ends;
    };
    const Case cases[] = {
        {"", {}},
        {"abc", {1, 2, 3}},
        // CR LF is one character, also on the ASCII fast path.
        {"a\r\nb", {1, 3, 4}},
        {"\r\r\n", {1, 3}},
        // e + combining acute accent is one character of three bytes.
        {"e\xCC\x81x", {3, 4}},
        // A flag is two regional indicators, eight bytes.
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", {8, 9}},
        // A family emoji joined by ZWJ stays one character.
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9", {11}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::graphemeEnds(c.text), c.ends) << c.text;
    }
}

TEST(Graphemes, PrefixStopsAtTheLimitWithoutCuttingACharacter) {
    EXPECT_EQ(text::graphemeEnds("abcdef", 2), (std::vector<size_t>{1, 2}));
    EXPECT_EQ(text::prefixOfCharacters("abcdef", 0), 0u);
    EXPECT_EQ(text::prefixOfCharacters("abcdef", 4), 4u);
    EXPECT_EQ(text::prefixOfCharacters("abc", 10), 3u);
    EXPECT_EQ(text::prefixOfCharacters("e\xCC\x81"
                                       "e\xCC\x81",
                                       1),
              3u);
    // Ill-formed UTF-8 still gives byte offsets inside the text.
    const std::string broken = "\xC3x\xFF\xE2\x82";
    const auto ends = text::graphemeEnds(broken);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back(), broken.size());
}

} // namespace
} // namespace qp
