/*
 * Reads and writes the dates of mail headers and IMAP. parse() first tries a hand-written reader
 * of the usual form and then falls back to ICU formatters, tried in order against one calendar.
 * parseInternalDate() uses only a strict hand-written reader, and format() writes through a
 * per-thread ICU formatter. The ICU reading set is built once per thread, on that thread's first
 * use, and is reused after that. Every reader returns nullopt rather than throwing.
 */
#include "mime/MailDate.hpp"

#include "util/ICUDateFormat.hpp"
#include "util/UnicodeText.hpp"
#include "util/Utf8.hpp"

#include <array>
#include <memory>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <vector>

namespace qp::MailDate {

namespace {

// Fixed English names and numeric forms, whatever the user's locale.
constexpr const char* formatLocale = "en_US_POSIX";

// Tried in this order; the first that reads the whole text wins.
constexpr std::array<const char16_t*, 7> readingPatterns = {
    u"EEE, d MMM yyyy HH:mm:ss Z", u"d MMM yyyy HH:mm:ss Z",    u"EEE, d MMM yyyy HH:mm Z",
    u"d MMM yyyy HH:mm Z",         u"EEE, d MMM yy HH:mm:ss Z", u"EEE, d MMM yyyy HH:mm:ss zzz",
    u"d MMM yyyy HH:mm:ss zzz",
};

// "Z" writes a numeric offset such as "+0100" rather than a zone name, which is the form RFC 5322
// gives for the Date field.
constexpr std::u16string_view writingPattern = u"EEE, d MMM yyyy HH:mm:ss Z";

// RFC 5322 section 4.3: a two-digit year below 50 is 20xx, otherwise 19xx;
// a three-digit year counts from 1900.
constexpr int32_t twoDigitYearPivot = 50;

using icu_date::Formatter;

// Deleter for the owning pointer below, so each thread's calendar is closed when the set that
// holds it is destroyed.
struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
using Calendar = std::unique_ptr<UCalendar, CalendarCloser>;

// With UDAT_PATTERN as both the date style and the time style, ICU formats by `pattern` alone, in
// the fixed locale and the given zone.
icu_date::FormatterOptions optionsFor(std::u16string_view pattern, std::string_view timeZoneID) {
    return {UDAT_PATTERN, UDAT_PATTERN, formatLocale, timeZoneID, pattern};
}

// ICU formatters and calendars may not be used by two threads at once: each
// thread builds its own set on first use, so parsing on many threads never
// waits on another.
struct ReadingFormatters {
    std::vector<Formatter> formatters;
    Calendar calendar;

    // If the calendar fails to open, `calendar` is left null, and parseWithPatterns then finds no
    // match for any input. A pattern that fails to open is skipped, so the patterns that remain
    // keep their order.
    ReadingFormatters() {
        UErrorCode status = U_ZERO_ERROR;
        calendar.reset(ucal_open(u"UTC", -1, formatLocale, UCAL_GREGORIAN, &status));
        if (U_FAILURE(status)) {
            calendar.reset();
        } else {
            // A day or hour out of range fails instead of rolling over.
            ucal_setAttribute(calendar.get(), UCAL_LENIENT, 0);
        }
        for (const char16_t* pattern : readingPatterns) {
            Formatter format = icu_date::open(optionsFor(pattern, "UTC"));
            if (!format) {
                continue;
            }
            udat_setLenient(format.get(), false);
            // "yy" reads 00-49 as 20xx and 50-99 as 19xx, as RFC 5322 asks.
            status = U_ZERO_ERROR;
            udat_set2DigitYearStart(format.get(), -631152000000.0 /* 1950-01-01 UTC */, &status);
            formatters.push_back(std::move(format));
        }
    }
};

ReadingFormatters& readingFormatters() {
    // Built the first time each thread calls this, and destroyed when that thread ends.
    thread_local ReadingFormatters perThread;
    return perThread;
}

// ASCII spaces and tabs only: the folding white space of a date field.
std::string trimAsciiBlanks(std::string_view text) {
    // Empty or all-blank text gives an empty string, which parseWithPatterns rejects before it
    // tries any pattern.
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

std::string normalized(std::string_view input) {
    std::string text = trimAsciiBlanks(input);
    // Everything from the first parenthesis on is dropped, not only a trailing comment: "10:05:00
    // +0200 (CEST)" becomes "10:05:00 +0200".
    const size_t paren = text.find('(');
    if (paren != std::string::npos) {
        text = trimAsciiBlanks(std::string_view(text).substr(0, paren));
    }
    // One pass from the left: three spaces become two.
    std::string out;
    out.reserve(text.size());
    // Each pair of spaces collapses to one, so two spaces become one and four become two.
    for (size_t i = 0; i < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ') {
            ++i;
        }
    }
    return out;
}

std::optional<Date> parseWith(UDateFormat* format, UCalendar* calendar,
                              const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The calendar is cleared before each attempt, so fields set by an earlier pattern cannot
    // carry into this one.
    ucal_clear(calendar);
    int32_t position = 0;
    udat_parseCalendar(format, calendar, reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), &position, &status);
    // Text left over after the pattern, such as a trailing word, counts as no match. Only a
    // pattern that consumes the whole text wins.
    if (U_FAILURE(status) || position != static_cast<int32_t>(text.size())) {
        return std::nullopt;
    }
    const int32_t era = ucal_get(calendar, UCAL_ERA, &status);
    const int32_t year = ucal_get(calendar, UCAL_YEAR, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // "yyyy" takes "03" literally as the year 3, and "103" as the year 103.
    if (era == 1 && year < 100) {
        // Two digits: "03" gives 2003 and "75" gives 1975.
        ucal_set(calendar, UCAL_YEAR, year + (year < twoDigitYearPivot ? 2000 : 1900));
    } else if (era == 1 && year < 1000) {
        // Three digits count from 1900: "103" gives 2003.
        ucal_set(calendar, UCAL_YEAR, year + 1900);
    }
    const UDate millis = ucal_getMillis(calendar, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    // ICU gives milliseconds since the Unix epoch, and Date takes seconds.
    return Date::fromUnix(millis / 1000.0);
}

// Reads exactly `count` digits at `at`.
bool readDigits(std::string_view text, std::size_t& at, std::size_t count, int& value) {
    // Fails without reading when fewer than `count` characters are left. On a failure partway
    // through, `at` has already moved, so callers give up rather than read again from it.
    if (text.size() - at < count) {
        return false;
    }
    value = 0;
    for (std::size_t end = at + count; at < end; ++at) {
        if (text[at] < '0' || text[at] > '9') {
            return false;
        }
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

// Consumes one expected character. When that character is absent, `at` is left unchanged.
bool expect(std::string_view text, std::size_t& at, char c) {
    if (at >= text.size() || text[at] != c) {
        return false;
    }
    ++at;
    return true;
}

// Returns the index of the three-letter name at `at` among the first `count` entries of `names`,
// compared case-sensitively. Returns -1 when fewer than three characters remain or when no name
// matches.
int nameIndex(std::string_view text, std::size_t at, const std::array<std::string_view, 12>& names,
              std::size_t count) {
    for (std::size_t i = 0; i < count && text.size() - at >= 3; ++i) {
        if (text.substr(at, 3) == names[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// "Mon, 14 Dec 2026 10:05:00 +0000", also without the weekday or the
// seconds: what nearly every message carries, read directly. Anything else,
// or anything the patterns might read otherwise (a weekday that does not fit
// the date), is left to them.
std::optional<Date> parseUsualForm(std::string_view text) {
    // Sized 12 to match nameIndex's parameter type; only the first seven entries are searched.
    static constexpr std::array<std::string_view, 12> weekdays = {"Sun", "Mon", "Tue", "Wed",
                                                                  "Thu", "Fri", "Sat"};
    static constexpr std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::size_t at = 0;
    int weekday = -1;
    // A comma at index 3 marks a leading weekday. An unknown name there makes this reader give up.
    if (text.size() > 5 && text[3] == ',') {
        weekday = nameIndex(text, 0, weekdays, 7);
        if (weekday < 0 || text[4] != ' ') {
            return std::nullopt;
        }
        at = 5;
    }
    int day = 0;
    // The day is one digit when a space follows it: "4 Dec" reads 4, and "14 Dec" reads 14.
    const std::size_t dayDigits = text.size() - at > 1 && text[at + 1] == ' ' ? 1 : 2;
    if (!readDigits(text, at, dayDigits, day) || !expect(text, at, ' ')) {
        return std::nullopt;
    }
    // nameIndex gives -1 when nothing matches, so a month of 0 marks failure below.
    const int month = nameIndex(text, at, months, 12) + 1;
    at += 3;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Years below 1000 are left to the patterns, which apply the two- and three-digit year rules.
    if (month < 1 || !expect(text, at, ' ') || !readDigits(text, at, 4, year) || year < 1000 ||
        !expect(text, at, ' ') || !readDigits(text, at, 2, hour) || !expect(text, at, ':') ||
        !readDigits(text, at, 2, minute)) {
        return std::nullopt;
    }
    // Seconds are optional, but a colon that is not followed by two digits fails.
    if (at < text.size() && text[at] == ':' && (++at, !readDigits(text, at, 2, second))) {
        return std::nullopt;
    }
    int zoneHours = 0;
    int zoneMinutes = 0;
    if (!expect(text, at, ' ') || at >= text.size() || (text[at] != '+' && text[at] != '-')) {
        return std::nullopt;
    }
    const int sign = text[at++] == '-' ? -1 : 1;
    // The numeric offset must end the text exactly. A zone name such as "GMT" is left to the
    // patterns.
    if (!readDigits(text, at, 2, zoneHours) || !readDigits(text, at, 2, zoneMinutes) ||
        at != text.size() || zoneHours > 23 || zoneMinutes > 59) {
        return std::nullopt;
    }
    // The result of Date::weekday is compared with the Sunday-first index of the table. When they
    // disagree, this reader gives up and the patterns decide the text.
    if (weekday >= 0 && Date::weekday(year, month, day) != weekday) {
        return std::nullopt;
    }
    // The offset is in seconds: "-0130" gives -(3600 + 1800) = -5400.
    return Date::fromCivil(year, month, day, hour, minute, second,
                           sign * (zoneHours * 3600 + zoneMinutes * 60));
}

} // namespace

std::optional<Date> parseWithPatterns(std::string_view input) {
    // The input is normalized here as well, since this function is also called on its own.
    const std::string text = normalized(input);
    if (text.empty()) {
        return std::nullopt;
    }
    // ICU reads UTF-16.
    const std::u16string wide = utf8::toUtf16(text);
    ReadingFormatters& reading = readingFormatters();
    if (!reading.calendar) {
        return std::nullopt;
    }
    // The first full match, in readingPatterns order, wins.
    for (const Formatter& format : reading.formatters) {
        if (auto date = parseWith(format.get(), reading.calendar.get(), wide)) {
            return date;
        }
    }
    return std::nullopt;
}

std::optional<Date> parse(std::string_view input) {
    // The usual form is read from the normalized text. parseWithPatterns is passed the raw input
    // and normalizes it itself.
    const std::string text = normalized(input);
    if (auto date = parseUsualForm(text)) {
        return date;
    }
    return parseWithPatterns(input);
}

std::optional<Date> parseInternalDate(std::string_view input) {
    static constexpr std::array<std::string_view, 12> months = {
        "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string_view text = text::trimmedWhitespaceAndNewlinesView(input);
    std::size_t at = 0;
    // A one-digit day may come alone or padded with a space (trimmed above).
    int day = 0;
    // Reads one digit; if anything but a hyphen follows, steps back and reads two. "14-Dec" reads
    // 14, and "4-Dec" reads 4.
    bool hasDay = readDigits(text, at, 1, day);
    if (hasDay && at < text.size() && text[at] != '-') {
        at -= 1;
        hasDay = readDigits(text, at, 2, day);
    }
    // At least three characters must remain, so the month slice below is never short.
    if (!hasDay || !expect(text, at, '-') || text.size() - at < 3) {
        return std::nullopt;
    }
    // The month's name in any case.
    const int month = nameIndex(text::asciiLowercased(text.substr(at, 3)), 0, months, 12) + 1;
    at += 3;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // The year must be exactly four digits, and the time exactly HH:MM:SS with a single space
    // before the zone.
    if (month < 1 || !expect(text, at, '-') || !readDigits(text, at, 4, year) ||
        !expect(text, at, ' ') || !readDigits(text, at, 2, hour) || !expect(text, at, ':') ||
        !readDigits(text, at, 2, minute) || !expect(text, at, ':') ||
        !readDigits(text, at, 2, second) || !expect(text, at, ' ') || at >= text.size()) {
        return std::nullopt;
    }
    // Anything other than a plus or minus sign here fails.
    const char sign = text[at++];
    int zoneHours = 0;
    int zoneMinutes = 0;
    if ((sign != '+' && sign != '-') || !readDigits(text, at, 2, zoneHours) ||
        !readDigits(text, at, 2, zoneMinutes) || at != text.size() || zoneHours > 23 ||
        zoneMinutes > 59) {
        return std::nullopt;
    }
    // Unlike parseUsualForm, no weekday is checked, since this form carries none.
    return Date::fromCivil(year, month, day, hour, minute, second,
                           (zoneHours * 3600 + zoneMinutes * 60) * (sign == '-' ? -1 : 1));
}

std::string format(Date date, std::string_view timeZoneID) {
    // Uses a formatter kept per thread for these options. format(Date) passes an empty zone id,
    // which the header describes as the local zone.
    return icu_date::format(icu_date::forThisThread(optionsFor(writingPattern, timeZoneID)), date);
}

std::string format(Date date) {
    return format(date, {});
}

} // namespace qp::MailDate
