#include "ListDateText.hpp"

#include <QCoreApplication>

namespace qp {

QString numericDatePattern(const QLocale& locale) {
    // The C locale's short date names the month; without a locale of its own
    // the date is written the ISO way.
    if (locale.language() == QLocale::C) {
        return QStringLiteral("yyyy-MM-dd");
    }
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) {
            ++run;
        }
        if (!quoted && (c == u'y')) {
            out += QStringLiteral("yyyy");
        } else if (!quoted && (c == u'M' || (c == u'd' && run <= 2))) {
            out += QString(2, c);
        } else {
            out += pattern.mid(i, run);
        }
        i += run;
    }
    return out;
}

QString shortTimePattern(const QLocale& locale) {
    // Hours and minutes only: some locales' short time carries seconds. An
    // unquoted run of "s" goes, with the separator just before it.
    const QString pattern = locale.timeFormat(QLocale::ShortFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            quoted = !quoted;
        } else if (!quoted && c == u's') {
            if (!out.isEmpty() && !out.back().isLetter() && out.back() != u'\'') {
                out.chop(1);
            }
            while (i + 1 < pattern.size() && pattern[i + 1] == u's') {
                ++i;
            }
            continue;
        }
        out += c;
    }
    return out;
}

QString listDateText(const QDateTime& date, const QDateTime& now, const QLocale& locale,
                     const QTimeZone& zone) {
    const QDateTime local = date.toTimeZone(zone);
    const QDate day = local.date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today) {
        return locale.toString(local.time(), shortTimePattern(locale));
    }
    if (day == today.addDays(-1)) {
        return QCoreApplication::translate("MessageList", "Yesterday");
    }
    return locale.toString(day, numericDatePattern(locale));
}

} // namespace qp
