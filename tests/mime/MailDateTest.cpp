/*
 * Tests MailDate. parse reads mail date strings into a Date, which is checked against seconds
 * worked out by utc. parseWithPatterns must agree with parse on every input. format writes a date
 * in a named zone or the local zone. One test runs parse from several threads at once. utc works
 * from pure calendar arithmetic, so expected instants do not come from the code under test.
 */
#include "mime/MailDate.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qp {
namespace {

// Seconds since 1970 for a UTC calendar time (days from civil, H. Hinnant).
double utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    // Counting March as the first month puts the leap day at the end of the year, so January and
    // February belong to the previous year.
    y -= m <= 2;
    // era is a 400-year cycle, floored so that negative years land in the earlier era.
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // doy is the day within the March-based year, built from a fixed number of days per group of
    // five months.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The subtraction makes day 0 the 1st of January 1970, matching the seconds-since-1970 result.
    const double days = era * 146097.0 + static_cast<double>(doe) - 719468.0;
    return days * 86400.0 + hh * 3600.0 + mm * 60.0 + ss;
}

// The usual form is read without the patterns; whatever it reads, the
// patterns must read the same way, and what it leaves to them must still be
// read as they read it.
TEST(MailDate, TheDirectReadingAgreesWithThePatterns) {
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The fixed rows probe the edges: a wrong weekday, offsets of +2359 and +2400, 31 April, 29
    // February in a common year, hour 24, minute or second 60, a lower-case month, short years, a
    // missing space after the comma, a short offset and a missing zone.
    std::vector<std::string> texts = {
        "Tue, 1 Jul 2003 10:52:37 +0200", "Wed, 1 Jul 2003 10:52:37 +0200",
        "Tue, 01 Jul 2003 10:52 -0000",   "1 Jul 2003 10:52:37 +2359",
        "1 Jul 2003 10:52:37 +2400",      "31 Apr 2003 10:52:37 +0000",
        "29 Feb 2024 23:59:59 -1130",     "29 Feb 2023 00:00:00 +0000",
        "1 Jul 2003 24:00:00 +0000",      "1 Jul 2003 10:60:00 +0000",
        "1 Jul 2003 10:52:60 +0000",      "1 jul 2003 10:52:37 +0000",
        "1 Jul 0999 10:52:37 +0000",      "1 Jul 03 10:52:37 +0000",
        "Tue,1 Jul 2003 10:52:37 +0200",  "Tue, 1 Jul 2003 10:52:37 +02",
        "0 Jul 2003 10:52:37 +0000",      "123 Jul 2003 10:52:37 +0000",
        "Tue, 1 Jul 2003 10:52:37",       "Xyz, 1 Jul 2003 10:52:37 +0000",
    };
    // A spread of ordinary dates, each with its right weekday.
    for (int i = 0; i < 400; ++i) {
        // The generated dates fall between 1971 and 2060, with days 1 to 28, so all are valid.
        // Every third one drops the weekday. Offsets run from 0 to 14 hours, with 0, 15, 30 or 45
        // minutes.
        const int year = 1971 + (i * 7) % 90;
        const int month = i % 12;
        const int day = 1 + (i * 5) % 28;
        const int weekday = Date::weekday(year, month + 1, day);
        char text[80];
        std::snprintf(text, sizeof text, "%s%s%d %s %d %02d:%02d:%02d %c%02d%02d",
                      i % 3 == 0 ? "" : weekdays[weekday], i % 3 == 0 ? "" : ", ", day,
                      months[month], year, (i * 7) % 24, (i * 13) % 60, (i * 17) % 60,
                      i % 2 ? '+' : '-', (i * 3) % 15, (i % 4) * 15);
        texts.push_back(text);
    }
    for (const auto& text : texts) {
        SCOPED_TRACE(text);
        const auto direct = MailDate::parse(text);
        const auto patterns = MailDate::parseWithPatterns(text);
        // Both readings must accept or both must refuse, and when they accept, the instants must
        // match.
        ASSERT_EQ(direct.has_value(), patterns.has_value());
        if (direct) {
            EXPECT_EQ(direct->unixTime(), patterns->unixTime());
        }
    }
}

TEST(MailDate, ParsesEveryPattern) {
    struct Case {
        std::string text;
        std::optional<double> unix;
    };
    // 10:52:37 at +0200 is 08:52:37 UTC.
    const double jul1 = utc(2003, 7, 1, 8, 52, 37);
    // The rows cover an optional weekday and optional seconds, a zone comment in parentheses,
    // extra blanks, the GMT and UTC names, and a negative offset that crosses into the next day.
    // Two-digit years of 49 and below land in the 2000s, and those of 50 and above in the 1900s.
    const std::vector<Case> cases = {
        {"Tue, 1 Jul 2003 10:52:37 +0200", jul1},
        {"Tue, 1 Jul 2003 10:52:37 +0200 (CEST)", jul1},
        {"Tue,  1 Jul 2003 10:52:37 +0200", jul1},
        {" \tTue, 01 Jul 2003 10:52:37 +0200\t", jul1},
        {"1 Jul 2003 10:52:37 +0200", jul1},
        {"Tue, 1 Jul 2003 10:52 +0200", utc(2003, 7, 1, 8, 52)},
        {"1 Jul 2003 10:52 +0200", utc(2003, 7, 1, 8, 52)},
        {"Tue, 1 Jul 2003 10:52:37 GMT", utc(2003, 7, 1, 10, 52, 37)},
        {"1 Jul 2003 10:52:37 GMT", utc(2003, 7, 1, 10, 52, 37)},
        {"1 Jul 2003 10:52:37 UTC", utc(2003, 7, 1, 10, 52, 37)},
        {"Mon, 15 Dec 2025 23:59:59 -0800", utc(2025, 12, 16, 7, 59, 59)},
        {"Mon, 15 Dec 2025 23:59:59 -0800 (PST)", utc(2025, 12, 16, 7, 59, 59)},
        // Two-digit years as RFC 5322 section 4.3 reads them.
        {"Tue, 1 Jul 03 10:52:37 +0200", jul1},
        {"1 Jul 03 10:52:37 +0200", jul1},
        {"Wed, 1 Jul 98 10:52:37 +0200", utc(1998, 7, 1, 8, 52, 37)},
        {"Thu, 1 Jul 49 10:52:37 +0000", utc(2049, 7, 1, 10, 52, 37)},
        {"Fri, 1 Jul 50 10:52:37 +0000", utc(1950, 7, 1, 10, 52, 37)},
        // Three-digit years (years since 1900, written by old clients).
        {"Tue, 1 Jul 103 10:52:37 +0200", jul1},
        {"1 Jul 103 10:52:37 +0200", jul1},
        {"yesterday", std::nullopt},
        {"", std::nullopt},
        {"(CEST)", std::nullopt},
        {"2003-07-01T10:52:37Z", std::nullopt},
        // Strict: out-of-range fields and trailing text are refused.
        {"Tue, 32 Jul 2003 10:52:37 +0200", std::nullopt},
        {"Tue, 1 Jul 2003 25:52:37 +0200", std::nullopt},
        {"Tue, 1 Jul 2003 10:52:37 +0200 junk", std::nullopt},
        {"Tue, 1 Foo 2003 10:52:37 +0200", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<Date> parsed = MailDate::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.unix.has_value()) << c.text;
        if (parsed) {
            EXPECT_DOUBLE_EQ(parsed->unixTime(), *c.unix) << c.text;
        }
    }
}

TEST(MailDate, FormatsInTheGivenZone) {
    // The same instant, 21:05:09 UTC, is written in each zone with that zone's offset. The last
    // line is in summer time, and its local date falls on the previous day.
    const Date date = Date::fromUnix(utc(2026, 12, 13, 21, 5, 9));
    EXPECT_EQ(MailDate::format(date, "Europe/Berlin"), "Sun, 13 Dec 2026 22:05:09 +0100");
    EXPECT_EQ(MailDate::format(date, "UTC"), "Sun, 13 Dec 2026 21:05:09 +0000");
    EXPECT_EQ(MailDate::format(date, "America/St_Johns"), "Sun, 13 Dec 2026 17:35:09 -0330");
    EXPECT_EQ(MailDate::format(Date::fromUnix(utc(2026, 7, 1, 1, 0, 0)), "America/New_York"),
              "Tue, 30 Jun 2026 21:00:00 -0400");
}

TEST(MailDate, FormatUsesTheLocalZoneAndReadsBack) {
    const Date date = Date::fromUnix(utc(2026, 12, 13, 21, 5, 9));
    // Without a zone, format uses the local zone, whatever it is, so the test checks only that the
    // text reads back to the same Date.
    const std::string text = MailDate::format(date);
    ASSERT_FALSE(text.empty());
    const std::optional<Date> back = MailDate::parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, date);
}

TEST(MailDate, ParsesFromManyThreadsAtOnce) {
    std::vector<std::thread> threads;
    // Each thread counts its failures in its own slot, so the threads share no counter.
    std::vector<int> failures(8, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        threads.emplace_back([&failures, t] {
            for (int i = 0; i < 200; ++i) {
                const auto parsed = MailDate::parse("Tue, 1 Jul 2003 10:52:37 +0200 (CEST)");
                if (!parsed || parsed->unixTime() != utc(2003, 7, 1, 8, 52, 37)) {
                    ++failures[t];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int failed : failures) {
        EXPECT_EQ(failed, 0);
    }
}

} // namespace
} // namespace qp
