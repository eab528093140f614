#include "ListDateText.hpp"

#include <QCoreApplication>

namespace qp {

QString numericDatePattern(const QLocale& locale) {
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
        } else if (!quoted && (c == u'M' || c == u'd') && run <= 2) {
            out += QString(2, c);
        } else {
            out += pattern.mid(i, run);
        }
        i += run;
    }
    return out;
}

QString listDateText(const QDateTime& date, const QDateTime& now, const QLocale& locale,
                     const QTimeZone& zone) {
    const QDateTime local = date.toTimeZone(zone);
    const QDate day = local.date();
    const QDate today = now.toTimeZone(zone).date();
    if (day == today) {
        return locale.toString(local.time(), QLocale::ShortFormat);
    }
    if (day == today.addDays(-1)) {
        return QCoreApplication::translate("MessageList", "Yesterday");
    }
    return locale.toString(day, numericDatePattern(locale));
}

} // namespace qp
