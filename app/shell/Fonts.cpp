#include "app/shell/Fonts.hpp"

#include <QApplication>
#include <algorithm>
#include <cmath>

namespace qp {

QFont textFont(double size, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(usableTextSize(size)))));
    font.setWeight(weight);
    return font;
}

int widthForTextSize(int width, double size) {
    const double scale = std::max(1.0, usableTextSize(size) / 13.0);
    return static_cast<int>(std::lround(width * scale));
}

double usableTextSize(double stored) {
    // A pixel size must be positive; 400 is far beyond every size the size
    // commands reach and keeps a corrupt value from asking for a huge font.
    if (!std::isfinite(stored) || stored <= 0 || stored > 400) {
        return 13;
    }
    return stored;
}

} // namespace qp
