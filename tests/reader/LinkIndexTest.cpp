/*
 * Checks linkIndex, which reads a link number from text or from a quillpost-link URL and accepts
 * it only below the number of links. The text form takes one optional sign, leading zeros and
 * "-0", but no spaces, hex or doubled signs, and must fit a signed 64-bit value. The URL form
 * counts only the exact link scheme, while isLinkURL looks at the scheme alone.
 */
#include "app/reader/LinkIndex.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

TEST(LinkIndex, ReadsTheIndexText) {
    // The expected result assumes 3 links, so any number from 3 up is refused.
    struct Case {
        const char* text;
        std::optional<std::size_t> index; // among 3 links
    };
    // "9223372036854775807" parses but is not below 3, so it fails here and succeeds only with
    // SIZE_MAX links further down.
    const Case cases[] = {
        {"0", 0},
        {"2", 2},
        {"+1", 1},
        {"-0", 0},
        {"002", 2},
        {"3", std::nullopt},
        {"-1", std::nullopt},
        {"x", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1 ", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
        {"++1", std::nullopt},
        {"0x1", std::nullopt},
        {"9223372036854775807", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"-9223372036854775808", std::nullopt},
    };
    for (const Case& c : cases) {
        // Quotes are printed around the text so empty and space-padded cases are visible in a
        // failure.
        EXPECT_EQ(linkIndex(std::string_view(c.text), 3), c.index) << '"' << c.text << '"';
    }
    // The whole signed 64-bit range reads, when there are that many links.
    EXPECT_EQ(linkIndex(std::string_view("9223372036854775807"), SIZE_MAX),
              std::optional<std::size_t>(9223372036854775807ULL));
    // One past the signed 64-bit maximum fails even though SIZE_MAX links would admit it: the
    // parse limit, not the link count, refuses it.
    EXPECT_EQ(linkIndex(std::string_view("9223372036854775808"), SIZE_MAX), std::nullopt);
    // With no links, even 0 is out of range.
    EXPECT_EQ(linkIndex(std::string_view("0"), 0), std::nullopt);
}

// Only the scheme quillpost-link counts: "quillpost-links" and an https URL whose host is
// quillpost-link both fail, an empty path fails, and isLinkURL is true even for the unreadable
// "x".
TEST(LinkIndex, OnlyTheLinkSchemeCounts) {
    EXPECT_EQ(linkIndex(QUrl(QStringLiteral("quillpost-link:1")), 3), 1u);
    EXPECT_EQ(linkIndex(QUrl(QStringLiteral("quillpost-link:+1")), 3), 1u);
    EXPECT_EQ(linkIndex(QUrl(QStringLiteral("quillpost-link:")), 3), std::nullopt);
    EXPECT_EQ(linkIndex(QUrl(QStringLiteral("quillpost-links:1")), 3), std::nullopt);
    EXPECT_EQ(linkIndex(QUrl(QStringLiteral("https://quillpost-link:1/")), 3), std::nullopt);
    EXPECT_TRUE(isLinkURL(QUrl(QStringLiteral("quillpost-link:x"))));
    EXPECT_FALSE(isLinkURL(QUrl(QStringLiteral("quillpost-message:message-1"))));
}

} // namespace
} // namespace qp
