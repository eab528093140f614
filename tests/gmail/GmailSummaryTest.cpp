/*
 * Feeds hand-written Gmail message JSON through GmailProvider::summary and checks the
 * MessageSummary it builds. The cases cover header and label reading, entity decoding of the
 * snippet, size caps on long text, the order of date sources, and the defaults used when fields
 * are missing or of the wrong JSON type. Every case uses one fixed account and one fixed now, so
 * results that fall back to the current time can be compared exactly.
 */
#include "gmail/GmailProvider.hpp"
#include "util/Json.hpp"

#include <gtest/gtest.h>

namespace qp {
namespace {

// A random account id per run; the tests only check that it is carried into the summary.
const UUID account = UUID::random();
// Fixed fallback time: cases with no usable date expect exactly now.unixTime().
const Date now = Date{800000000};

// Wraps parse and summary so each case only has to supply the answer text.
MessageSummary read(const std::string& text) {
    return GmailProvider::summary(json::parse(text), account, now);
}

TEST(GmailSummaryTest, ReadsTheMetadataAnswer) {
    // Header names match in any case, so FROM is read as From. Entries missing a name or a value
    // do not stop the rest being read, and the second Subject replaces the first.
    const auto s = read(R"({
        "id": "m1", "labelIds": ["UNREAD", "INBOX", "Label_3", "INBOX"],
        "snippet": "Tom &amp; Jerry&#39;s &apos;show&apos;", "sizeEstimate": 4321,
        "internalDate": "1700000000000",
        "payload": {"mimeType": "multipart/mixed", "headers": [
            {"name": "FROM", "value": "Ann Example <ann@example.com>"},
            {"name": "To", "value": "me@example.com, Bob <bob@example.com>"},
            {"name": "Subject", "value": "first"},
            {"name": "subject", "value": "=?UTF-8?Q?second?="},
            {"name": "Date"},
            {"value": "no name"}]}})");
    EXPECT_EQ(s.id, "m1");
    EXPECT_EQ(s.accountID, account);
    ASSERT_TRUE(s.from);
    EXPECT_EQ(s.from->address, "ann@example.com");
    // Two recipients from one comma-separated To value, the second with a display name.
    EXPECT_EQ(s.to.size(), 2u);
    EXPECT_EQ(s.subject, "=?UTF-8?Q?second?="); // the later one, not decoded
    EXPECT_EQ(s.snippet, "Tom & Jerry's 'show'");
    // internalDate is milliseconds in a string: 1700000000000 ms gives 1.7e9 s.
    EXPECT_DOUBLE_EQ(s.date.unixTime(), 1.7e9);
    // UNREAD among the labels makes the message unread; with no STARRED label it is not starred.
    EXPECT_FALSE(s.isRead);
    EXPECT_FALSE(s.isStarred);
    // multipart/mixed as the top MIME type counts as having attachments.
    EXPECT_TRUE(s.hasAttachments);
    EXPECT_EQ(s.size, 4321);
    EXPECT_EQ(s.mailbox, "Inbox");
    // Labels come back sorted, with the repeated INBOX listed once.
    EXPECT_EQ(s.labelIDs, (std::vector<std::string>{"INBOX", "Label_3", "UNREAD"}));
}

TEST(GmailSummaryTest, HeaderFieldsOfAnySizeAreCut) {
    Json answer = json::parse(R"({"id": "m1", "payload": {"headers": []}})");
    // 600,000 bytes made of 300,000 two-byte units.
    const std::string accents = [] {
        std::string text;
        for (int i = 0; i < 300'000; ++i) {
            text += "\xC3\xA9";
        }
        return text;
    }();
    answer["snippet"] = accents;
    answer["payload"]["headers"].push_back({{"name", "Subject"}, {"value", "x" + accents}});
    answer["payload"]["headers"].push_back(
        {{"name", "From"}, {"value", std::string(50'000, 'n') + " <f@x.test>"}});
    const auto s = GmailProvider::summary(answer, account, now);
    // "x" followed by whole two-byte units can only reach an odd length, so landing one byte short
    // of the limit shows the cut never splits a unit.
    EXPECT_EQ(s.subject.size(), SummaryLimits::maxTextBytes - 1); // "x" and whole accents
    EXPECT_EQ(s.snippet.size(), SummaryLimits::maxTextBytes);
    ASSERT_TRUE(s.from);
    // A 50,000-byte display name does not stop the address after it from being found; only the
    // name is cut.
    EXPECT_EQ(s.from->address, "f@x.test");
    EXPECT_EQ(s.from->name.value_or("").size(), SummaryLimits::maxTextBytes);
    EXPECT_EQ(s.id, "m1");
}

TEST(GmailSummaryTest, DateComesFromInternalDateThenTheHeaderThenNow) {
    const std::string header =
        R"("payload":{"headers":[{"name":"Date","value":"Tue, 1 Jul 2003 10:52:37 +0200"}]})";
    // The header's 10:52:37 at +0200 is 08:52:37 UTC on 1 Jul 2003, which is 1057049557 s.
    const double headerTime = 1057049557;
    // Each rejected internalDate here falls back to the Date header: zero, a leading space,
    // trailing letters, a JSON number instead of a string, inf, exponent form, a minus sign, and
    // 253402300800000, which is one millisecond past the accepted 253402300799999. A header date
    // that cannot be read, or whose year is out of range, falls back to now.
    const std::vector<std::pair<std::string, double>> cases = {
        {R"({"internalDate":"1700000000000",)" + header + "}", 1.7e9},
        {R"({"internalDate":"0",)" + header + "}", headerTime},
        {R"({"internalDate":" 17",)" + header + "}", headerTime},
        {R"({"internalDate":"12abc",)" + header + "}", headerTime},
        {R"({"internalDate":1700000000000,)" + header + "}", headerTime},
        {R"({"internalDate":"inf",)" + header + "}", headerTime},
        // Out of any range a date is written in: no 64-bit millisecond count
        // could hold it.
        {R"({"internalDate":"1e300",)" + header + "}", headerTime},
        {R"({"internalDate":"253402300800000",)" + header + "}", headerTime},
        {R"({"internalDate":"-5",)" + header + "}", headerTime},
        {R"({"internalDate":"253402300799999"})", 253402300799.999},
        {R"({"payload":{"headers":[{"name":"Date","value":"Fri, 1 Jan 99999 00:00:00 +0000"}]}})",
         now.unixTime()},
        {"{" + header + "}", headerTime},
        {R"({"payload":{"headers":[{"name":"Date","value":"someday"}]}})", now.unixTime()},
        {"{}", now.unixTime()},
    };
    for (const auto& [text, unix] : cases) {
        EXPECT_DOUBLE_EQ(read(text).date.unixTime(), unix) << text;
    }
}

TEST(GmailSummaryTest, MissingOrMistypedFieldsGiveDefaults) {
    // A numeric id, a string where the label array belongs, a null snippet and a fractional size
    // are each treated as missing.
    const auto s = read(R"({"id": 5, "labelIds": "INBOX", "snippet": null, "sizeEstimate": 1.5,
                            "payload": {"mimeType": "Multipart/Mixed",
                                        "headers": [{"name": "From", "value": "undisclosed"}]}})");
    EXPECT_EQ(s.id, "");
    // A From value with no address in it gives no sender.
    EXPECT_FALSE(s.from);
    EXPECT_TRUE(s.to.empty());
    // No labels means no UNREAD, so the message counts as read, and the mailbox falls back to All
    // Mail.
    EXPECT_TRUE(s.isRead);
    // The mimeType check is case-sensitive, so Multipart/Mixed does not count as having
    // attachments.
    EXPECT_FALSE(s.hasAttachments);
    EXPECT_EQ(s.size, 0);
    EXPECT_EQ(s.mailbox, "All Mail");
    EXPECT_TRUE(s.labelIDs.empty());
    // multipart/alternative gives no attachments, and a payload without headers still summarizes.
    EXPECT_FALSE(read(R"({"payload":{"mimeType":"multipart/alternative"}})").hasAttachments);
}

} // namespace
} // namespace qp
