/*
 * Helpers behind the Composing tab's font controls: they filter and order the family names, label
 * the sizes, and build the preview font with fallbacks for an unknown family or an out-of-range
 * size.
 */
#include "app/settings/FontChoices.hpp"

#include <QCollator>
#include <QFontDatabase>
#include <algorithm>
#include <cmath>

namespace qp::fontChoices {

QStringList families(const QStringList& installed) {
    QStringList out;
    for (const QString& name : installed) {
        if (!name.startsWith(QLatin1Char('.'))) {
            out.push_back(name);
        }
    }
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // stable_sort keeps names that compare equal, such as "Arial" and "arial", in their installed
    // order.
    std::stable_sort(out.begin(), out.end(), [&](const QString& a, const QString& b) {
        return collator.compare(a, b) < 0;
    });
    return out;
}

QString sizeTitle(double size) {
    // lround rounds halves away from zero, so 10.5 gives "11 pt".
    return QStringLiteral("%1 pt").arg(static_cast<int>(std::lround(size)));
}

QFont previewFont(const QString& family, double size) {
    // NaN, infinite or out-of-range sizes fall back to 13: 60 becomes 13, while 8 and 48 are kept.
    const double points = std::isfinite(size) && size >= 8 && size <= 48 ? size : 13;
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    if (!family.isEmpty() && QFontDatabase::hasFamily(family)) {
        font = QFont(family);
        font.setWeight(QFont::Normal);
        font.setStyle(QFont::StyleNormal);
    }
    // A point of the design is a logical pixel, as everywhere in the app.
    font.setPixelSize(static_cast<int>(std::lround(points)));
    return font;
}

} // namespace qp::fontChoices
