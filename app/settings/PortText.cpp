/*
 * Shows and reads port numbers in a locale with grouping separators turned off both ways. For
 * example, parsePort("1,143") in an English locale is refused, " 993 " gives 993, and 0 or 65536
 * give nullopt.
 */
#include "app/settings/PortText.hpp"

namespace qp {

namespace {

// Takes the locale by value, so the caller's locale keeps its own number options.
QLocale withoutGrouping(QLocale locale) {
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator |
                            QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

QString portText(long long port, const QLocale& locale) {
    return withoutGrouping(locale).toString(port);
}

std::optional<int> parsePort(const QString& text, const QLocale& locale) {
    bool ok = false;
    const qlonglong value = withoutGrouping(locale).toLongLong(text.trimmed(), &ok);
    if (!ok || value < 1 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

} // namespace qp
