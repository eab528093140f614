// Hostile input costs work and memory in proportion to its size: counted in
// allocations and bytes compared, never in seconds.
#include "AllocationCounter.hpp"
#include "html/HTMLEntities.hpp"
#include "html/HTMLSanitizer.hpp"
#include "html/HTMLText.hpp"
#include "mime/MIMEParser.hpp"
#include "storage/AESGCMCipher.hpp"
#include "storage/MailCache.hpp"
#include "support/TempDir.hpp"

#include <gtest/gtest.h>
#include <string>

namespace qp {
namespace {

using test::AllocationCounter;

// Non-ASCII text with references: what made decoding split text into
// user-perceived characters first.
std::string accentedText(size_t bytes) {
    const std::string unit = "caf\xC3\xA9 &amp; na\xC3\xAFve \xE2\x80\x93 ";
    std::string text;
    while (text.size() + unit.size() <= bytes) {
        text += unit;
    }
    return text;
}

TEST(LinearWork, EnclosedChainSharesTheOuterBuffer) {
    const size_t partSize = 1 << 20;
    std::string raw = "Content-Type: application/octet-stream\r\n\r\n" + std::string(partSize, 'x');
    for (int level = 0; level < 8; ++level) {
        raw = "Subject: level " + std::to_string(level) +
              "\r\nContent-Type: message/rfc822\r\n\r\n" + raw;
    }
    AllocationCounter counter;
    const ParsedMessage message = MIMEParser::parse(raw);
    const size_t allocated = counter.bytes();
    ASSERT_EQ(message.attachments.size(), 1u);
    EXPECT_EQ(message.attachments[0].data.size(), partSize);
    // The part's own copy and a little for the fields; a copy per level
    // would be eight times the part.
    EXPECT_LT(allocated, partSize + partSize / 2);
}

TEST(LinearWork, ReferenceDecodingAllocatesOnce) {
    const std::string texts[] = {
        accentedText(200000),
        std::string(100000, 'a') + "&lt;&#x1F600;&amp" + std::string(100000, 'b'),
        "&\xCC\x81" + accentedText(50000),
    };
    // The reference table is built on first use, once for the program.
    (void)HTMLSanitizer::decodeEntities("&amp;");
    for (const auto& text : texts) {
        AllocationCounter counter;
        const std::string decoded = HTMLSanitizer::decodeEntities(text);
        EXPECT_EQ(counter.allocations(), 1u);
        EXPECT_LT(decoded.size(), text.size());
    }
}

TEST(LinearWork, OversizedStyleIsDroppedBeforeDecoding) {
    // Over the 1 MiB style limit as written.
    const std::string style = accentedText(3u << 20);
    const std::string html = "<p style=\"" + style + "\">x</p>";
    AllocationCounter counter;
    const SanitizedHTML result = HTMLSanitizer::sanitize(html, {});
    const size_t allocated = counter.bytes();
    EXPECT_EQ(result.document.find("caf"), std::string::npos);
    // The output's reserve and the attribute's value: twice the style.
    // Decoding its references would take as much again.
    EXPECT_LT(allocated, style.size() * 5 / 2);
}

TEST(LinearWork, OversizedStyleElementIsNotCopied) {
    const std::string css = "p { color: #123456 }\n" + std::string(3u << 20, ' ');
    const std::string html = "<style>" + css + "</style><p>x</p>";
    AllocationCounter counter;
    const SanitizedHTML result = HTMLSanitizer::sanitize(html, {});
    const size_t allocated = counter.bytes();
    EXPECT_EQ(result.document.find("123456"), std::string::npos);
    EXPECT_LT(allocated, css.size() * 3 / 2);
}

TEST(LinearWork, LongLinkTextDecodesInProportion) {
    const std::string text = accentedText(2u << 20);
    const std::string html = "<a href=\"https://example.org/\">" + text;
    AllocationCounter counter;
    const SanitizedHTML result = HTMLSanitizer::sanitize(html, {});
    const size_t allocated = counter.bytes();
    ASSERT_EQ(result.links.size(), 1u);
    EXPECT_EQ(result.links[0].text.find("&amp;"), std::string::npos);
    // The output, the collected link text, its decoded and trimmed forms:
    // a few times the text, never a per-character table of it.
    EXPECT_LT(allocated, text.size() * 8);
}

TEST(LinearWork, TextOfHTMLIsMadeInProportion) {
    std::string markup;
    while (markup.size() < (2u << 20)) {
        markup += "<p class=x>" + accentedText(60) + "<b>bold</b><br><td>cell<pre> a\n b</pre>";
    }
    struct Case {
        std::string html;
        size_t timesInput; // allocated bytes at most, in input sizes
    };
    const Case cases[] = {
        // The text and each run's decoded copy.
        {markup, 3},
        // The rest is swallowed in one scan.
        {markup + "<script>" + markup, 3},
        // Repaired first: a copy, and its growth past the last replacement.
        {markup + "\xFF", 6},
    };
    for (const Case& c : cases) {
        AllocationCounter counter;
        const std::string text = HTMLSanitizer::plainText(c.html);
        const size_t allocated = counter.bytes();
        EXPECT_GT(text.size(), markup.size() / 3);
        EXPECT_LT(allocated, c.html.size() * c.timesInput);
    }
}

// A cache read opens the sealed bytes where it read them, into the one buffer
// it returns; a store seals into a buffer kept from the last one.
TEST(LinearWork, CacheReadsAndStoresNeedNoFreshCopies) {
    test::TempDir folder;
    MailCache cache(folder.path() / "account",
                    std::make_shared<AESGCMCipher>(std::vector<std::uint8_t>(32, 7)));
    const std::vector<std::uint8_t> message(1 << 20, 'm');
    cache.storeMessage("first", message);
    {
        AllocationCounter counter;
        cache.storeMessage("second", message);
        EXPECT_LT(counter.bytes(), message.size() / 4);
    }
    AllocationCounter counter;
    const auto read = cache.message("second");
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, message);
    EXPECT_LT(counter.bytes(), message.size() + message.size() / 4);
}

} // namespace
} // namespace qp
