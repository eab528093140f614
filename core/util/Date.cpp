/*
 * Turns the system clock and civil dates into Date values, both through Unix seconds so that
 * fromUnix alone applies the 2001 offset; weekday checks a civil date the same way fromCivil does.
 */
#include "util/Date.hpp"

namespace qp {

Date Date::now() {
    using namespace std::chrono;
    // The clock's ticks become a double count of seconds, so fractions of a second are kept.
    const auto since1970 = duration<double>(system_clock::now().time_since_epoch()).count();
    return fromUnix(since1970);
}

std::optional<Date> Date::fromCivil(int year, int month, int day, int hour, int minute, int second,
                                    int offsetSeconds) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year),
                              std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // The int range checks do not depend on the chrono types, which cannot hold values such as a
    // day of 300 or a negative month after the unsigned cast.
    if (month < 1 || month > 12 || day < 1 || day > 31 || !date.ok() || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const long long days = sys_days(date).time_since_epoch().count();
    // Subtracting the offset converts local time to UTC: 12:00:00 at offset 3600 (one hour east)
    // gives 11:00:00 UTC.
    const long long unix = days * 86400LL + hour * 3600LL + minute * 60LL + second -
                           static_cast<long long>(offsetSeconds);
    return fromUnix(static_cast<double>(unix));
}

int Date::weekday(int year, int month, int day) {
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year),
                              std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (month < 1 || month > 12 || day < 1 || day > 31 || !date.ok()) {
        return -1;
    }
    // c_encoding numbers Sunday 0 through Saturday 6.
    return static_cast<int>(std::chrono::weekday(sys_days(date)).c_encoding());
}

} // namespace qp
