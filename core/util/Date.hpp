#pragma once

#include <chrono>
#include <compare>

namespace qp {

// An instant, held as seconds since 2001-01-01 00:00:00 UTC (the reference
// date of every stored date), fractions kept.
struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double unixEpochOffset = 978307200.0;

    double secondsSinceReference = 0;

    static Date now();
    static Date fromUnix(double secondsSince1970) {
        return Date{secondsSince1970 - unixEpochOffset};
    }
    double unixTime() const { return secondsSinceReference + unixEpochOffset; }

    Date addingSeconds(double seconds) const { return Date{secondsSinceReference + seconds}; }

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

} // namespace qp
