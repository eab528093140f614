#include "mime/MailDate.hpp"

#include "util/ICUDateFormat.hpp"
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

constexpr std::u16string_view writingPattern = u"EEE, d MMM yyyy HH:mm:ss Z";

// RFC 5322 section 4.3: a two-digit year below 50 is 20xx, otherwise 19xx;
// a three-digit year counts from 1900.
constexpr int32_t twoDigitYearPivot = 50;

using icu_date::Formatter;

struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
using Calendar = std::unique_ptr<UCalendar, CalendarCloser>;

icu_date::FormatterOptions optionsFor(std::u16string_view pattern, std::string_view timeZoneID) {
    return {UDAT_PATTERN, UDAT_PATTERN, formatLocale, timeZoneID, pattern};
}

// ICU formatters and calendars may not be used by two threads at once: each
// thread builds its own set on first use, so parsing on many threads never
// waits on another.
struct ReadingFormatters {
    std::vector<Formatter> formatters;
    Calendar calendar;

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
    thread_local ReadingFormatters perThread;
    return perThread;
}

// ASCII spaces and tabs only: the folding white space of a date field.
std::string trimAsciiBlanks(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

std::string normalized(std::string_view input) {
    std::string text = trimAsciiBlanks(input);
    const size_t paren = text.find('(');
    if (paren != std::string::npos) {
        text = trimAsciiBlanks(std::string_view(text).substr(0, paren));
    }
    // One pass from the left: three spaces become two.
    std::string out;
    out.reserve(text.size());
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
    ucal_clear(calendar);
    int32_t position = 0;
    udat_parseCalendar(format, calendar, reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), &position, &status);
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
        ucal_set(calendar, UCAL_YEAR, year + (year < twoDigitYearPivot ? 2000 : 1900));
    } else if (era == 1 && year < 1000) {
        ucal_set(calendar, UCAL_YEAR, year + 1900);
    }
    const UDate millis = ucal_getMillis(calendar, &status);
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    return Date::fromUnix(millis / 1000.0);
}

} // namespace

std::optional<Date> parse(std::string_view input) {
    const std::string text = normalized(input);
    if (text.empty()) {
        return std::nullopt;
    }
    const std::u16string wide = utf8::toUtf16(text);
    ReadingFormatters& reading = readingFormatters();
    if (!reading.calendar) {
        return std::nullopt;
    }
    for (const Formatter& format : reading.formatters) {
        if (auto date = parseWith(format.get(), reading.calendar.get(), wide)) {
            return date;
        }
    }
    return std::nullopt;
}

std::string format(Date date, std::string_view timeZoneID) {
    return icu_date::format(icu_date::forThisThread(optionsFor(writingPattern, timeZoneID)), date);
}

std::string format(Date date) {
    return format(date, {});
}

} // namespace qp::MailDate
