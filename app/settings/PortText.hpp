#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace qp {

// A port as the setup form shows it: the integer in `locale` without
// grouping separators ("1143", never "1,143").
QString portText(long long port, const QLocale& locale = QLocale());

// What the port field accepts: an integer in `locale` (grouping separators
// refused) from 1 to 65535. Anything else is text that does not parse, so a
// port a connection would have to narrow never reaches the settings.
std::optional<int> parsePort(const QString& text, const QLocale& locale = QLocale());

} // namespace qp
