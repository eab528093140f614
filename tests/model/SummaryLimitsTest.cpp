// What a summary keeps of header fields of any size: cut at the limit on a
// character boundary, however the summary was made.
#include "model/MessageSummary.hpp"
#include "util/Json.hpp"
#include "util/Utf8.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

constexpr std::size_t kMax = SummaryLimits::maxTextBytes;

TEST(SummaryLimitsTest, TextIsCutOnACharacterBoundary) {
    struct Case {
        std::string text;
        std::size_t keptBytes;
    };
    const std::string euro = "\xE2\x82\xAC";     // 3 bytes
    const std::string face = "\xF0\x9F\x98\x80"; // 4 bytes
    const Case cases[] = {
        {std::string(kMax, 'a'), kMax},
        {std::string(kMax + 1, 'a'), kMax},
        {std::string(kMax - 1, 'a') + "\xC3\xA9", kMax - 1},
        {std::string(kMax - 2, 'a') + "\xC3\xA9", kMax},
        {std::string(kMax - 2, 'a') + euro, kMax - 2},
        {std::string(kMax - 1, 'a') + face + "tail", kMax - 1},
        {std::string(kMax - 4, 'a') + face + "tail", kMax},
        {"", 0},
    };
    for (const auto& c : cases) {
        MessageSummary summary;
        summary.subject = c.text;
        summary.snippet = c.text;
        summary.from = EmailAddress(c.text, c.text);
        summary.limitFields();
        for (const std::string* field :
             {&summary.subject, &summary.snippet, &summary.from->address}) {
            EXPECT_EQ(field->size(), c.keptBytes);
            EXPECT_TRUE(utf8::isValid(*field));
            EXPECT_EQ(c.text.compare(0, field->size(), *field), 0);
        }
        EXPECT_EQ(summary.from->name.value_or("").size(), c.keptBytes);
    }
}

TEST(SummaryLimitsTest, RecipientsAreKeptUpToTheirShare) {
    struct Case {
        std::size_t count;
        std::size_t addressBytes;
        std::size_t kept;
    };
    const Case cases[] = {
        {3, 10, 3},
        {1000, 10, SummaryLimits::maxRecipientBytes / 10},
        {1000, 11, SummaryLimits::maxRecipientBytes / 11},
        // One recipient larger than the share still shows, cut.
        {2, 100'000, 1},
    };
    for (const auto& c : cases) {
        MessageSummary summary;
        summary.to.assign(c.count, EmailAddress(std::nullopt, std::string(c.addressBytes, 'x')));
        summary.limitFields();
        EXPECT_EQ(summary.to.size(), c.kept) << c.count << " x " << c.addressBytes;
        EXPECT_LE(summary.to.front().address.size(), kMax);
    }
}

TEST(SummaryLimitsTest, AStoredSummaryIsLimitedWhenRead) {
    MessageSummary big;
    big.id = "1:INBOX";
    big.accountID = UUID::random();
    big.subject = std::string(1'000'000, 's');
    big.to = {EmailAddress("n", "a@x")};
    MessageSummary read = MessageSummary::fromJson(big.toJson());
    EXPECT_EQ(read.subject.size(), kMax);
    EXPECT_EQ(read.to, big.to);
    EXPECT_EQ(read.id, big.id);
}

} // namespace
} // namespace qp
