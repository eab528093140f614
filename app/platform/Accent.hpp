#pragma once

#include "app/model/AccentChoice.hpp"

#include <QColor>

namespace qp {

// The application's own accent: "Quillpost Purple".
QColor quillpostAccentColor();

// Puts the accent into effect at start: `quillpost` makes the application
// palette's highlight the application's purple; `system` leaves the desktop's
// palette alone. A changed choice applies after a relaunch.
void applyAccentChoice(AccentChoice choice);

} // namespace qp
