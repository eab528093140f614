// The provider's pure pieces: ids, search criteria, dates, paths, roles,
// the Sent-copy rule, summaries and the snapshot's form and cap.
#include "imapprovider/IMAPProvider.hpp"
#include "model/MailError.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qp {
namespace {

using ::testing::ElementsAre;
using Listed = IMAPClient::ListedMailbox;

// groupByMailbox drops an entry with an empty, non-numeric or out-of-range uid, or with no colon
// at all. A leading "+" still parses ("+3" gives 3). Everything after the first colon is the
// mailbox name, even further colons or nothing. Uids keep their input order within a mailbox (12,
// 15, 3).
TEST(IMAPProviderIDsTest, GroupByMailboxSkipsWhatDoesNotParse) {
    const auto groups = IMAPProvider::groupByMailbox(
        {"12:INBOX", "abc:INBOX", ":INBOX", "42", "15:INBOX", "42:Work:Old",
         "7:", "99999999999999999999:INBOX", "+3:INBOX"});
    const std::map<std::string, std::vector<std::int64_t>> expected = {
        {"INBOX", {12, 15, 3}}, {"Work:Old", {42}}, {"", {7}}};
    EXPECT_EQ(groups, expected);
    // messageID and cacheKey put the uid before the raw mailbox name, so reading one back splits
    // only at the first colon, as the "42:Work:Old" case above shows.
    EXPECT_EQ(IMAPProvider::messageID(4321, "INBOX"), "4321:INBOX");
    EXPECT_EQ(IMAPProvider::cacheKey(7, 42, "Work:Old"), "imap:7:42:Work:Old");
}

// Flattens a criteria list into one string so a whole case compares as text. Literal arguments are
// wrapped in braces, so the expected text shows which parts travel as IMAP literals rather than
// quoted strings.
std::string joined(const std::vector<IMAPArg>& arguments) {
    std::string text;
    for (const auto& argument : arguments) {
        text +=
            argument.kind == IMAPArg::Kind::literal ? "{" + argument.bytes + "}" : argument.bytes;
    }
    return text;
}

// A blank or absent query leaves only the mailbox's base criterion. A from: prefix in any case,
// trimmed, becomes FROM, even with nothing after it. Quotes and backslashes are escaped inside
// quoted strings. Non-ASCII bytes or a CR LF move the text into a literal behind CHARSET UTF-8.
TEST(IMAPProviderSearchTest, CriteriaTable) {
    const auto inbox = MailboxRef::system(Mailbox::inbox);
    const auto starred = MailboxRef::system(Mailbox::starred);
    const std::vector<std::tuple<MailboxRef, std::optional<std::string>, std::string>> cases = {
        {inbox, std::nullopt, "ALL"},
        {inbox, std::string("   "), "ALL"},
        {starred, std::nullopt, "FLAGGED"},
        {starred, std::string("plans"), "FLAGGED TEXT \"plans\""},
        {inbox, std::string(" from:Ann "), "FROM \"Ann\""},
        {inbox, std::string("From:"), "FROM \"\""},
        {inbox, std::string("say \"hi\""), "TEXT \"say \\\"hi\\\"\""},
        {inbox, std::string("K\xc3\xb6ln"), "CHARSET UTF-8 TEXT {K\xc3\xb6ln}"},
        {inbox, std::string("a\r\nb"), "CHARSET UTF-8 TEXT {a\r\nb}"},
    };
    for (const auto& [ref, query, expected] : cases) {
        EXPECT_EQ(joined(IMAPProvider::searchCriteria(ref, query)), expected)
            << query.value_or("(none)");
    }
}

// The day may carry a leading space, a leading zero or surrounding blanks, and the month any case.
// The offset is subtracted, so 09:05 +0100 is 08:05 UTC and all three December spellings agree. An
// impossible day, hour 24, a two-digit year, an unknown month, a missing zone or trailing text
// gives no date.
TEST(IMAPProviderDatesTest, InternalDateTable) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"17-Jul-1996 02:44:25 -0700", 837596665},
        {" 4-Dec-2026 09:05:00 +0100", 1796371500},
        {"4-dec-2026 09:05:00 +0100", 1796371500},
        {"  04-Dec-2026 09:05:00 +0100 ", 1796371500},
        {"31-Feb-2026 09:05:00 +0100", std::nullopt},
        {"4-Dec-2026 24:05:00 +0100", std::nullopt},
        {"4-Dec-26 09:05:00 +0100", std::nullopt},
        {"4-Dez-2026 09:05:00 +0100", std::nullopt},
        {"4-Dec-2026 09:05:00", std::nullopt},
        {"4-Dec-2026 09:05:00 +0100x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, unix] : cases) {
        const auto date = IMAPProvider::internalDate(text);
        // ASSERT, not EXPECT, so a missing date is never dereferenced below.
        ASSERT_EQ(date.has_value(), unix.has_value()) << text;
        if (unix) {
            EXPECT_EQ(date->unixTime(), *unix) << text;
        }
    }
}

// The test expects displayPath to drop a leading INBOX level of any case, show INBOX itself as
// "Inbox", and turn the server's delimiter into "/". It also decodes modified UTF-7 names and
// keeps a trailing empty level ("a::" gives "a/"). With no delimiter nothing is split. A decoded
// character equal to a non-slash delimiter stays as is ("a.b").
TEST(IMAPProviderPathsTest, DisplayPathTable) {
    const std::vector<std::tuple<std::string, std::optional<std::string>, std::string>> cases = {
        {"INBOX", ".", "Inbox"},
        {"inbox", std::nullopt, "Inbox"},
        {"INBOX.Work", ".", "Work"},
        {"INBOX/Work", "/", "Work"},
        {"INBOX.Projects.2024", ".", "Projects/2024"},
        {"Archive/2024", "/", "Archive/2024"},
        {"Caf&AOk-", "/", "Caf\xc3\xa9"},
        {"a.b", std::nullopt, "a.b"},
        {"a::b::c", "::", "a/b/c"},
        {"INBOX::a", "::", "a"},
        {"a::", "::", "a/"},
        // What decodes to the display's separator or to a control character
        // cannot pose as a level of its own.
        {"Trash&AC8-Spoof", "/", "Trash\xE2\x88\x95Spoof"},
        {"Trash&AC8-Spoof", ".", "Trash\xE2\x88\x95Spoof"},
        {"INBOX&AC8-Spoof", "/", "INBOX\xE2\x88\x95Spoof"},
        {"Trash/Spoof", ".", "Trash\xE2\x88\x95Spoof"},
        {"Trash/Spoof", std::nullopt, "Trash\xE2\x88\x95Spoof"},
        {"INBOX.a&AC4-b", ".", "a.b"},
        {"a&AAoACQ-b", "/",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"a&AH8AhQ-b", "/",
         "a\xEF\xBF\xBD\xEF\xBF\xBD"
         "b"},
        {"a&AKA-b", "/",
         "a\xC2\xA0"
         "b"},
    };
    for (const auto& [name, delimiter, path] : cases) {
        EXPECT_EQ(IMAPProvider::displayPath(name, delimiter), path) << name;
    }
}

// An attribute match, compared in lower case, beats any name, so "Sent Items" wins over an earlier
// plain "Sent". Among names, roleMailbox's own order decides, not the list's: "Junk" beats the
// earlier "Spam". "Trash" is \noselect and is passed over for "Deleted Items".
TEST(IMAPProviderRolesTest, AttributesWinThenNamesInTheirOrder) {
    const std::vector<Listed> mailboxes = {
        {"INBOX", {}, "/"},         {"Sent", {}, "/"},         {"Sent Items", {"\\sent"}, "/"},
        {"Spam", {}, "/"},          {"Junk", {}, "/"},         {"Trash", {"\\noselect"}, "/"},
        {"Deleted Items", {}, "/"}, {"Archive/2019", {}, "/"}, {"INBOX.draft", {}, "."},
        {"Entw&APw-rfe", {}, "/"},
    };
    EXPECT_EQ(IMAPProvider::roleMailbox(Mailbox::sent, mailboxes), "Sent Items");
    EXPECT_EQ(IMAPProvider::roleMailbox(Mailbox::spam, mailboxes), "Junk");
    EXPECT_EQ(IMAPProvider::roleMailbox(Mailbox::trash, mailboxes), "Deleted Items");
    EXPECT_EQ(IMAPProvider::roleMailbox(Mailbox::archive, mailboxes), std::nullopt);
    EXPECT_EQ(IMAPProvider::roleMailbox(Mailbox::drafts, mailboxes), "INBOX.draft");
    // Starred maps to INBOX even when nothing is listed.
    EXPECT_EQ(IMAPProvider::roleMailbox(Mailbox::starred, {}), "INBOX");
    // The last level of a path matches a role name case-insensitively.
    EXPECT_EQ(IMAPProvider::roleMailbox(Mailbox::sent, {{"Clients/SENT", {}, "/"}}),
              "Clients/SENT");
    // Two \Trash: the first listed.
    EXPECT_EQ(IMAPProvider::roleMailbox(Mailbox::trash,
                                        {{"Bin", {"\\trash"}, "/"}, {"Trash", {"\\trash"}, "/"}}),
              "Bin");
}

// filesSentMail matches a listed domain or any subdomain of it, case-insensitively. A label that
// merely ends in the same letters, the domain used as a prefix, an empty host or a shorter
// top-level domain does not match.
TEST(IMAPProviderSendingTest, SelfFilingHostsMatchOnlyAtALabelBoundary) {
    for (const char* host : {"smtp.gmail.com", "SMTP.GMAIL.COM", "gmail.com", "smtp.googlemail.com",
                             "smtp-mail.outlook.com", "smtp.office365.com"}) {
        EXPECT_TRUE(IMAPProvider::filesSentMail(host)) << host;
    }
    for (const char* host : {"mail.notgmail.com", "gmail.com.example", "myoutlook.com",
                             "smtp.example.com", "", "office365.co"}) {
        EXPECT_FALSE(IMAPProvider::filesSentMail(host)) << host;
    }
}

// Builds a FETCH response with uid 9 and the given flags and INTERNALDATE. The headers sit under
// the exact BODY[HEADER.FIELDS ...] key, and the size is an atom of 1234 that summary must parse.
IMAPFetch fetchOf(const std::string& headers, std::vector<std::string> flags = {},
                  std::optional<std::string> internalDate = std::nullopt) {
    IMAPFetch fetch;
    fetch.uid = 9;
    fetch.flags = std::move(flags);
    fetch.internalDate = std::move(internalDate);
    fetch.items["BODY[HEADER.FIELDS (DATE FROM TO SUBJECT CONTENT-TYPE)]"] =
        IMAPValue::string(headers);
    fetch.items["RFC822.SIZE"] = IMAPValue::atom("1234");
    return fetch;
}

TEST(IMAPProviderSummaryTest, FieldsAndFallbacks) {
    const UUID account = UUID::random();
    auto s = IMAPProvider::summary(
        account, 9, "INBOX.Work", "Work",
        fetchOf("From: =?utf-8?q?Ann_=C3=85?= <ann@example.test>\r\nTo: a@x.test, B <b@x.test>\r\n"
                "Subject: =?utf-8?b?SGVsbG8=?=\r\nDate: Tue, 1 Dec 2026 10:00:00 +0000\r\n"
                "Content-Type: Multipart/MIXED; boundary=x\r\n",
                {"\\SEEN", "\\Flagged"}));
    // The id is built from the server name "INBOX.Work", while mailbox below holds the display
    // name passed in.
    EXPECT_EQ(s.id, "9:INBOX.Work");
    EXPECT_EQ(s.accountID, account);
    ASSERT_TRUE(s.from);
    EXPECT_EQ(s.from->name, "Ann \xc3\x85");
    EXPECT_EQ(s.from->address, "ann@example.test");
    ASSERT_EQ(s.to.size(), 2u);
    EXPECT_EQ(s.subject, "Hello");
    // The Date header, Tue 1 Dec 2026 10:00:00 +0000, gives this unix time directly, with no
    // offset to apply.
    EXPECT_EQ(s.date.unixTime(), 1796119200);
    // Flags match whatever their case ("\\SEEN"), and a Multipart/MIXED type in any case counts as
    // having attachments.
    EXPECT_TRUE(s.isRead);
    EXPECT_TRUE(s.isStarred);
    EXPECT_TRUE(s.hasAttachments);
    EXPECT_EQ(s.size, 1234);
    EXPECT_EQ(s.mailbox, "Work");
    EXPECT_EQ(s.snippet, "");

    // No Date: the INTERNALDATE; alternative parts are no attachments; an
    // encoded word cannot add an address of its own.
    s = IMAPProvider::summary(
        account, 9, "INBOX", "Inbox",
        fetchOf("From: =?utf-8?q?boss@bank.example_<boss@bank.example>,?= <x@evil.test>\r\n"
                "Content-Type: multipart/alternative; boundary=y\r\n",
                {}, " 4-Dec-2026 09:05:00 +0100"));
    // With no Date header, the INTERNALDATE is used, leading space and all, giving the same
    // instant as the date table's December rows.
    EXPECT_EQ(s.date.unixTime(), 1796371500);
    EXPECT_FALSE(s.hasAttachments);
    ASSERT_TRUE(s.from);
    // The comma and address decoded from the encoded word stay inside the display name. Only the
    // bracketed address outside it counts.
    EXPECT_EQ(s.from->address, "x@evil.test");
    EXPECT_EQ(s.subject, "");
    EXPECT_FALSE(s.isRead);

    // Nothing at all: dated now, no sender.
    const Date before = Date::now();
    IMAPFetch empty;
    empty.uid = 9;
    // With no items at all, summary falls back to the current time, no sender and a size of zero.
    s = IMAPProvider::summary(account, 9, "INBOX", "Inbox", empty);
    EXPECT_GE(s.date, before);
    EXPECT_FALSE(s.from);
    EXPECT_EQ(s.size, 0);
}

// The subject is decoded before it is cut. The cut lands on a character boundary: each decoded
// character here is four bytes, so the result is the longest whole prefix within maxTextBytes. The
// 5001 recipients are cut to under 500, keeping the first, and the 10000-byte name is cut without
// losing the address.
TEST(IMAPProviderSummaryTest, HeaderFieldsOfAnySizeAreCut) {
    // A subject of a megabyte as written (encoded words, decoded first), a long
    // name and a recipient list of thousands.
    std::string subject = "Subject:";
    for (int i = 0; i < 20'000; ++i) {
        subject += " =?utf-8?b?8J+YgPCfmIDwn5iA8J+YgPCfmIDwn5iA8J+YgPCfmIA=?=";
    }
    std::string to = "To: a@x.test";
    for (int i = 0; i < 5'000; ++i) {
        to += ", r" + std::to_string(i) + "@example.test";
    }
    const auto s = IMAPProvider::summary(UUID::random(), 9, "INBOX", "Inbox",
                                         fetchOf(subject + "\r\n" + to + "\r\nFrom: " +
                                                 std::string(10'000, 'n') + " <f@x.test>\r\n"));
    EXPECT_LE(s.subject.size(), SummaryLimits::maxTextBytes);
    EXPECT_GT(s.subject.size(), SummaryLimits::maxTextBytes - 4);
    EXPECT_TRUE(s.subject.starts_with("\xF0\x9F\x98\x80"));
    EXPECT_EQ(s.subject.size() % 4, 0u); // whole faces only
    ASSERT_TRUE(s.from);
    EXPECT_EQ(s.from->address, "f@x.test");
    EXPECT_LE(s.from->name.value_or("").size(), SummaryLimits::maxTextBytes);
    EXPECT_LT(s.to.size(), 500u);
    EXPECT_EQ(s.to.front().address, "a@x.test");
}

// A minimal summary with an INBOX id, the given date and a subject that differs per uid, so a
// decode that swaps messages fails the equality.
MessageSummary dated(std::int64_t uid, double seconds) {
    MessageSummary s;
    s.id = IMAPProvider::messageID(uid, "INBOX");
    s.date = Date{seconds};
    s.subject = "S" + std::to_string(uid);
    return s;
}

// The round trip must keep a box with uidValidity 0 and no messages, a kept total, and a name with
// non-ASCII bytes, quotes and a backslash. Decoding refuses non-JSON, a top-level array, a box
// missing uidValidity or messages, a non-numeric message key, and a message without its fields.
TEST(IMAPSnapshotTest, RoundTripsAndRefusesWhatIsNotASnapshot) {
    IMAPBoxes boxes;
    boxes["INBOX"].uidValidity = 42;
    boxes["INBOX"].messages[7] = dated(7, 100);
    boxes["Empty"].uidValidity = 0;
    // A name that must be escaped, a count kept, several summaries.
    auto& other = boxes["Spa\xC3\x9F \"Q3\" \\ notes"];
    other.uidValidity = 9;
    other.total = 12;
    other.messages[3] = dated(3, 30);
    other.messages[11] = dated(11, 110);
    EXPECT_EQ(imapsnapshot::decode(imapsnapshot::encode(boxes)), boxes);
    const auto bytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    for (const char* bad :
         {"not json", "[]", "{\"INBOX\":{\"messages\":{}}}", "{\"INBOX\":{\"uidValidity\":1}}",
          "{\"INBOX\":{\"uidValidity\":1,\"messages\":{\"x\":{}}}}",
          "{\"INBOX\":{\"uidValidity\":1,\"messages\":{\"3\":{}}}}"}) {
        EXPECT_EQ(imapsnapshot::decode(bytes(bad)), std::nullopt) << bad;
    }
    // An empty object is a valid snapshot with no boxes, not a failure.
    EXPECT_EQ(imapsnapshot::decode(bytes("{}")), IMAPBoxes{});
}

// trim counts messages across all boxes and returns false when they already fit (6 against a cap
// of 6). With a cap of 5, B's 0.5 is the oldest and goes. With a cap of 4 over six messages, dates
// 5, 4 and 3 fit and both messages dated 2 tie at the cut. Both are kept, five in all, and only
// A's 1 is dropped.
TEST(IMAPSnapshotTest, TheCapKeepsTheNewestAndEveryTieAtTheCut) {
    IMAPBoxes boxes;
    for (int i = 1; i <= 5; ++i) {
        boxes["A"].messages[i] = dated(i, i);
    }
    boxes["B"].messages[1] = dated(1, 0.5);
    EXPECT_FALSE(imapsnapshot::trim(boxes, 6));
    EXPECT_TRUE(imapsnapshot::trim(boxes, 5));
    EXPECT_EQ(boxes["A"].messages.size(), 5u);
    EXPECT_TRUE(boxes.at("B").messages.empty()); // the box stays, empty
    boxes["B"].messages[2] = dated(2, 2);        // ties with A's 2
    EXPECT_TRUE(imapsnapshot::trim(boxes, 4));
    EXPECT_EQ(boxes["A"].messages.size(), 4u);
    EXPECT_EQ(boxes["B"].messages.size(), 1u);
}

// Both server-setting optionals are empty, so the constructor must throw MailError with this exact
// text. FAIL catches the case where nothing is thrown, and any other exception type escapes and
// fails the test.
TEST(IMAPProviderConstructionTest, AnAccountWithoutServerSettingsIsRefused) {
    Account account(UUID::random(), ProviderKind::imap, "a@example.test", std::nullopt,
                    std::nullopt);
    try {
        IMAPProvider provider(account, std::string("pw"), nullptr, MailTransportFactory{});
        FAIL() << "no error";
    } catch (const MailError& error) {
        EXPECT_STREQ(error.what(), "Missing server settings.");
    }
}

} // namespace
} // namespace qp
