#pragma once

#include <chrono>
#include <compare>
#include <optional>

namespace qp {

// An instant, held as seconds since 2001-01-01 00:00:00 UTC (the reference
// date of every stored date), fractions kept.
struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double unixEpochOffset = 978307200.0;

    double secondsSinceReference = 0;

    static Date now();
    // A civil date and time at a UTC offset (seconds east). None when the
    // day does not exist in its month or a field is out of range (hour 0-23,
    // minute and second 0-59).
    static std::optional<Date> fromCivil(int year, int month, int day, int hour, int minute,
                                         int second, int offsetSeconds);
    // 0 for Sunday to 6 for Saturday, of the civil date; -1 when it does not
    // exist.
    static int weekday(int year, int month, int day);
    static Date fromUnix(double secondsSince1970) {
        return Date{secondsSince1970 - unixEpochOffset};
    }
    double unixTime() const { return secondsSinceReference + unixEpochOffset; }

    Date addingSeconds(double seconds) const { return Date{secondsSinceReference + seconds}; }

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

} // namespace qp
