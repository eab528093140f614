// The message table's cells, sort keys and sort order, without widgets.
#include "app/table/ListDateText.hpp"
#include "app/table/MessageColumns.hpp"
#include "app/table/MessageSortKeys.hpp"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace qp {
namespace {

// One ID for the whole run, so every message and the account built below belong to the same
// account.
const UUID accountID = UUID::random();

// By default a message has no sender and the subject "s". The sort tests rely on that shared
// subject to create ties.
MessageSummary message(std::string id, std::optional<EmailAddress> from = std::nullopt,
                       std::string subject = "s") {
    MessageSummary m;
    m.id = std::move(id);
    m.accountID = accountID;
    m.from = std::move(from);
    m.subject = std::move(subject);
    return m;
}

Account account(ProviderKind kind, std::string email) {
    return Account(accountID, kind, std::move(email), std::nullopt, std::nullopt);
}

TEST(FromColumnText, RecipientsSenderAndMe) {
    const auto sent = SidebarItem{accountID, MailboxRef::system(Mailbox::sent)};
    const auto drafts = SidebarItem{accountID, MailboxRef::system(Mailbox::drafts)};
    const auto inbox = SidebarItem{accountID, MailboxRef::system(Mailbox::inbox)};
    // A label named like the system mailbox is still a label.
    const auto sentLabel = SidebarItem{accountID, MailboxRef::label(MailLabel{"Sent", "Sent"})};
    const auto me = account(ProviderKind::imap, "Me@Example.test");

    // The second recipient has no display name, and the expected text shows it as "bob", the part
    // of the address before the @.
    MessageSummary toTwo = message("1", EmailAddress("Zed", "zed@example.test"));
    toTwo.to = {EmailAddress("Ann", "ann@example.test"), EmailAddress(std::nullopt, "bob@x.test")};
    const MessageSummary noRecipient = message("2", EmailAddress("Zed", "zed@example.test"));
    const MessageSummary noSender = message("3");
    // This address differs from the account's only in letter case, yet the expected text is "me".
    // Without an account, the display name "Someone" is shown instead.
    const MessageSummary fromMe = message("4", EmailAddress("Someone", "mE@eXample.TEST"));

    struct Case {
        const char* name;
        MessageSummary message;
        std::optional<SidebarItem> selection;
        std::optional<Account> account;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"sent lists recipients", toTwo, sent, me, "To: Ann, bob"},
        {"drafts lists recipients", toTwo, drafts, me, "To: Ann, bob"},
        {"sent without recipients", noRecipient, sent, me, "(no recipient)"},
        {"a label named Sent shows the sender", toTwo, sentLabel, me, "Zed"},
        {"inbox shows the sender", toTwo, inbox, me, "Zed"},
        {"no sender", noSender, inbox, me, "(unknown sender)"},
        {"own address in any case", fromMe, inbox, me, "me"},
        {"own address without a current account", fromMe, inbox, std::nullopt, "Someone"},
        {"no selection", toTwo, std::nullopt, me, "Zed"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromColumnText(c.message, c.selection, c.account), c.expected) << c.name;
    }
}

// Only the empty string is replaced; a subject of three spaces is shown as it is.
TEST(SubjectColumnText, EmptySubjectOnlyIsReplaced) {
    EXPECT_EQ(subjectColumnText(message("1", std::nullopt, "")), "(no subject)");
    EXPECT_EQ(subjectColumnText(message("1", std::nullopt, "   ")), "   ");
}

// Dates in a fixed zone, so the test means the same everywhere.
class ListDateTextTest : public ::testing::Test {
protected:
    const QTimeZone berlin{"Europe/Berlin"};
    QDateTime at(int y, int mo, int d, int h, int mi) const {
        return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin);
    }
};

TEST_F(ListDateTextTest, TodayYesterdayAndOtherDays) {
    // Without time zone data for Berlin, the zone would be invalid and every case below would be
    // meaningless.
    ASSERT_TRUE(berlin.isValid());
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QLocale de(QLocale::German, QLocale::Germany);
    // 10:00 on 9 March 2026 in Berlin is the reference point for "today".
    const QDateTime now = at(2026, 3, 9, 10, 0);
    struct Case {
        const char* name;
        QDateTime date;
        QString us;
        QString de;
    };
    // An empty US entry means the result is a time of day, which is checked with the pattern
    // below. "tomorrow" is shown as a full date, not a time.
    const std::vector<Case> cases = {
        {"earlier today", at(2026, 3, 9, 0, 5), "", "00:05"},
        {"later today", at(2026, 3, 9, 14, 5), "", "14:05"},
        {"23:59 yesterday", at(2026, 3, 8, 23, 59), "Yesterday", "Yesterday"},
        {"two days ago", at(2026, 3, 7, 12, 0), "03/07/2026", "07.03.2026"},
        {"tomorrow", at(2026, 3, 10, 0, 1), "03/10/2026", "10.03.2026"},
        {"another year", at(2025, 12, 31, 9, 0), "12/31/2025", "31.12.2025"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(listDateText(c.date, now, de, berlin), c.de) << c.name;
        if (c.us.isEmpty()) {
            // The US short time: hours without a leading zero, then AM/PM.
            const QString text = listDateText(c.date, now, us, berlin);
            EXPECT_TRUE(text.contains(QRegularExpression("^\\d{1,2}:\\d\\d\\s?[AP]M$")))
                << c.name << ": " << text.toStdString();
        } else {
            EXPECT_EQ(listDateText(c.date, now, us, berlin), c.us) << c.name;
        }
    }
}

TEST_F(ListDateTextTest, DaysAreCalendarDaysAcrossDaylightSaving) {
    const QLocale de(QLocale::German, QLocale::Germany);
    // 29 March 2026: clocks go from 02:00 to 03:00 in Berlin; a 23-hour day.
    const QDateTime now = at(2026, 3, 29, 23, 30);
    // 00:30 is 22 hours before now because the day is one hour short, and it is still shown as a
    // time of today.
    EXPECT_EQ(listDateText(at(2026, 3, 29, 0, 30), now, de, berlin), "00:30");
    // 23:59 on the 28th is only about 22.5 hours before now, yet it is "Yesterday", so days are
    // compared by date and not by a 24-hour span.
    EXPECT_EQ(listDateText(at(2026, 3, 28, 23, 59), now, de, berlin), "Yesterday");
    // The same instant in UTC is still on the 28th in New York: the zone decides.
    const QTimeZone newYork("America/New_York");
    // 00:30 Berlin (UTC+1) is 23:30 UTC on the 28th, which is 19:30 in New York (UTC-4). now is
    // 21:30 UTC, which is 17:30 on the 29th there.
    EXPECT_EQ(listDateText(at(2026, 3, 29, 0, 30), now, de, newYork), "Yesterday");
}

TEST(NumericDatePattern, WidensMonthDayAndYear) {
    EXPECT_EQ(numericDatePattern(QLocale(QLocale::English, QLocale::UnitedStates)), "MM/dd/yyyy");
    EXPECT_EQ(numericDatePattern(QLocale(QLocale::German, QLocale::Germany)), "dd.MM.yyyy");
    // The C locale (no locale set) names the month in its short date.
    EXPECT_EQ(numericDatePattern(QLocale::c()), "yyyy-MM-dd");
}

TEST(ShortTimePattern, HoursAndMinutesOnly) {
    // The C locale's short time is HH:mm:ss.
    EXPECT_EQ(shortTimePattern(QLocale::c()), "HH:mm");
    EXPECT_EQ(shortTimePattern(QLocale(QLocale::German, QLocale::Germany)), "HH:mm");
    const QTimeZone utc = QTimeZone::utc();
    const QDateTime now(QDate(2026, 3, 9), QTime(10, 0), utc);
    // 09:05:42 is shown as "09:05", so the seconds of the C locale's pattern are dropped.
    EXPECT_EQ(
        listDateText(QDateTime(QDate(2026, 3, 9), QTime(9, 5, 42), utc), now, QLocale::c(), utc),
        "09:05");
    // 1 March is not the day of now or the day before, so the C locale's numeric date is shown.
    EXPECT_EQ(listDateText(QDateTime(QDate(2026, 3, 1), QTime(9, 5), utc), now, QLocale::c(), utc),
              "2026-03-01");
}

// The keys are built in the order of messages, so every position that sortedPositions returns
// indexes back into messages.
std::vector<std::string> sortedIDs(const std::vector<MessageSummary>& messages,
                                   const SortOrder& order) {
    std::vector<MessageSortKeys> keys;
    for (const auto& m : messages) {
        keys.push_back(MessageSortKeys::of(m));
    }
    std::vector<std::string> out;
    for (std::size_t position : sortedPositions(keys, order)) {
        out.push_back(messages[position].id);
    }
    return out;
}

TEST(SortOrderTest, TextByCodePointsAfterNormalization) {
    using V = std::vector<std::string>;
    // "Zebra" sorts before "apple" because 'Z' (0x5A) is below 'a' (0x61).
    const SortOrder subjectUp{{SortField::subject, true}};
    const SortOrder fromUp{{SortField::from, true}};
    // Capitals before small letters; no case folding of subjects.
    EXPECT_EQ(sortedIDs({message("a", std::nullopt, "apple"), message("Z", std::nullopt, "Zebra")},
                        subjectUp),
              (V{"Z", "a"}));
    // The sender key is lower-cased; no sender ("") comes first.
    EXPECT_EQ(sortedIDs({message("zoe", EmailAddress("Zoe", "z@x.test")),
                         message("adam", EmailAddress("adam", "a@x.test")), message("none")},
                        fromUp),
              (V{"none", "adam", "zoe"}));
    // U+1F600 is above U+FF5E although its first UTF-16 unit (D83D) is below.
    EXPECT_EQ(sortedIDs({message("emoji", std::nullopt, "\U0001F600"),
                         message("tilde", std::nullopt, "\uFF5E")},
                        subjectUp),
              (V{"tilde", "emoji"}));
    // Composed and decomposed é are one text: the given order stays.
    EXPECT_EQ(
        sortedIDs({message("decomposed", std::nullopt, "e\u0301"),
                   message("composed", std::nullopt, "\u00E9"), message("f", std::nullopt, "f")},
                  SortOrder{{SortField::subject, false}}),
        (V{"decomposed", "composed", "f"}));
}

TEST(SortOrderTest, ComparatorsInTurnAndStableForTies) {
    using V = std::vector<std::string>;
    std::vector<MessageSummary> messages;
    for (auto [id, read, starred, date] :
         {std::tuple{"1", true, false, 10.0}, std::tuple{"2", false, false, 20.0},
          std::tuple{"3", true, true, 30.0}, std::tuple{"4", false, true, 20.0}}) {
        MessageSummary m = message(id);
        m.isRead = read;
        m.isStarred = starred;
        m.date = Date{date};
        messages.push_back(m);
    }
    // Unread 2 and 4 come first and tie on date 20, so they keep the model order. Among the read
    // messages, the descending date puts 3 (30) before 1 (10).
    EXPECT_EQ(sortedIDs(messages, {{SortField::unread, true}, {SortField::date, false}}),
              (V{"2", "4", "3", "1"}));
    // Starred 4 (20) and 3 (30) come first in ascending date order, then 1 (10) and 2 (20).
    EXPECT_EQ(sortedIDs(messages, {{SortField::starred, true}, {SortField::date, true}}),
              (V{"4", "3", "1", "2"}));
    // Equal under every comparator: the model's order.
    EXPECT_EQ(sortedIDs(messages, {{SortField::subject, true}}), (V{"1", "2", "3", "4"}));
    EXPECT_EQ(sortedIDs(messages, {}), (V{"1", "2", "3", "4"}));
}

} // namespace
} // namespace qp
