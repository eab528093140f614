#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace qp {

// The Date cell: the short time when `date` falls on the day of `now`,
// "Yesterday" on the day before, else the numeric date with a two-digit month
// and day and the full year in the locale's order ("03/07/2026",
// "07.03.2026"). Days are calendar days in `zone`.
QString listDateText(const QDateTime& date, const QDateTime& now, const QLocale& locale,
                     const QTimeZone& zone = QTimeZone::systemTimeZone());

// The locale's short date pattern with every month and day field widened to
// two digits (a month name becomes its number) and the year to four, quoted
// literal text left alone; "yyyy-MM-dd" for the C locale.
QString numericDatePattern(const QLocale& locale);

// The locale's short time pattern without seconds.
QString shortTimePattern(const QLocale& locale);

} // namespace qp
