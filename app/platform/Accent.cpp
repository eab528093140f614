/*
 * Turns the stored accent choice into the application palette's highlight color at start.
 */
#include "app/platform/Accent.hpp"

#include <QGuiApplication>
#include <QPalette>

namespace qp {

QColor quillpostAccentColor() {
    return QColor(
        QString::fromLatin1(accentChoice::quillpostPurple.data(),
                            static_cast<qsizetype>(accentChoice::quillpostPurple.size())));
}

void applyAccentChoice(AccentChoice choice) {
    if (choice != AccentChoice::quillpost) {
        return;
    }
    QPalette palette = QGuiApplication::palette();
    // Only the Highlight role changes; every other palette color stays the desktop's.
    palette.setColor(QPalette::Highlight, quillpostAccentColor());
    QGuiApplication::setPalette(palette);
}

} // namespace qp
