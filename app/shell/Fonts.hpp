#pragma once

#include <QFont>

namespace qp {

// The application's font at `size` points of the design. A point of the
// design is a logical pixel here (as on the platform it was drawn for), so
// the size is a pixel size: text keeps its proportion to the icons and
// spacing whatever the screen's DPI setting says.
QFont textFont(double size, QFont::Weight weight = QFont::Normal);

// A width laid out for text of the standard size (13) at the text size
// `size`: wider in proportion for larger text, never narrower, so columns and
// the sidebar keep room for what they show.
int widthForTextSize(int width, double size);

// The "textSize" preference as a usable size: a stored value that is not a
// positive number reads as 13.
double usableTextSize(double stored);

} // namespace qp
