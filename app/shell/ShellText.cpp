/*
 * Small text helpers for the shell: escaping of mnemonics, trimming, decimal file sizes, help text
 * with shortcuts, and plain tooltips. Each result depends only on its arguments and the locale.
 */
#include "app/shell/ShellText.hpp"

#include "util/UnicodeText.hpp"

#include <array>
#include <cmath>

namespace qp {

QString escapeMnemonics(const QString& text) {
    QString out = text;
    // "R&D" becomes "R&&D", which Qt shows as "R&D".
    out.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return out;
}

QString trimmedSpacesAndTabs(const QString& text) {
    // Passed through UTF-8, because the shared trimmer works on std::string_view.
    const QByteArray utf8 = text.toUtf8();
    return QString::fromStdString(
        text::trimSpacesAndTabs(std::string_view(utf8.constData(), utf8.size())));
}

QString fileByteCount(std::int64_t bytes, const QLocale& locale) {
    if (bytes == 0) {
        return QStringLiteral("Zero KB");
    }
    // The thresholds use the magnitude, but the text keeps the sign: -1 gives "-1 byte".
    const std::int64_t magnitude = bytes < 0 ? -bytes : bytes;
    if (magnitude == 1) {
        return locale.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" byte");
    }
    if (magnitude < 1000) {
        return locale.toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" bytes");
    }
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units{
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    for (;;) {
        const double scale = std::pow(10.0, units[unit].decimals);
        const double rounded = std::round(value * scale) / scale;
        // Rounding comes before the check. 999 600 bytes is 999.6 KB, which rounds to 1000, so it
        // moves on: 0.9996 MB rounds to 1.0 and shows as "1 MB". PB is the last unit and never
        // moves on.
        if (std::fabs(rounded) >= 1000.0 && unit + 1 < units.size()) {
            value /= 1000.0;
            ++unit;
            continue;
        }
        return locale.toString(rounded, 'f', QLocale::FloatingPointShortest) + QLatin1Char(' ') +
               QLatin1String(units[unit].name);
    }
}

QString helpText(const QString& title, const QKeySequence& keys) {
    return title + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
           QLatin1Char(')');
}

} // namespace qp

namespace qp {

QString plainToolTip(const QString& text) {
    // Empty stays empty, so the control shows no tooltip.
    if (text.isEmpty()) {
        return text;
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

} // namespace qp
