#include "mime/MailDate.hpp"

#include "util/Utf8.hpp"

#include <array>
#include <memory>
#include <mutex>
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

struct FormatterCloser {
    void operator()(UDateFormat* format) const { udat_close(format); }
};
using Formatter = std::unique_ptr<UDateFormat, FormatterCloser>;

struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
using Calendar = std::unique_ptr<UCalendar, CalendarCloser>;

Formatter openFormatter(std::u16string_view pattern, const char16_t* zone, int32_t zoneLength) {
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format =
        udat_open(UDAT_PATTERN, UDAT_PATTERN, formatLocale, reinterpret_cast<const UChar*>(zone),
                  zoneLength, reinterpret_cast<const UChar*>(pattern.data()),
                  static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) {
        udat_close(format);
        return nullptr;
    }
    return Formatter(format);
}

// ICU formatters may not be used by two threads at once: the shared set is
// built once and used only under its lock.
struct ReadingFormatters {
    std::mutex lock;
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
            Formatter format = openFormatter(pattern, u"UTC", -1);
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
    static ReadingFormatters shared;
    return shared;
}

std::string trimSpacesAndTabs(std::string_view text) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) {
        return {};
    }
    const size_t end = text.find_last_not_of(" \t");
    return std::string(text.substr(start, end - start + 1));
}

std::string normalized(std::string_view input) {
    std::string text = trimSpacesAndTabs(input);
    const size_t paren = text.find('(');
    if (paren != std::string::npos) {
        text = trimSpacesAndTabs(std::string_view(text).substr(0, paren));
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
    ReadingFormatters& shared = readingFormatters();
    std::lock_guard guard(shared.lock);
    if (!shared.calendar) {
        return std::nullopt;
    }
    for (const Formatter& format : shared.formatters) {
        if (auto date = parseWith(format.get(), shared.calendar.get(), wide)) {
            return date;
        }
    }
    return std::nullopt;
}

std::string format(Date date, std::string_view timeZoneID) {
    const std::u16string zone = utf8::toUtf16(timeZoneID);
    Formatter formatter = timeZoneID.empty() ? openFormatter(writingPattern, nullptr, 0)
                                             : openFormatter(writingPattern, zone.data(),
                                                             static_cast<int32_t>(zone.size()));
    if (!formatter) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    std::array<UChar, 64> buffer{};
    const int32_t length = udat_format(formatter.get(), date.unixTime() * 1000.0, buffer.data(),
                                       static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (U_FAILURE(status)) {
        return {};
    }
    return utf8::fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()),
                                               static_cast<size_t>(length)));
}

std::string format(Date date) {
    return format(date, {});
}

} // namespace qp::MailDate
