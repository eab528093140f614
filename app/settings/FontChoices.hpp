#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <array>

namespace qp {

// The compose font choices of the Composing settings.
namespace fontChoices {

// The sizes offered, in points.
inline constexpr std::array<double, 9> sizes = {10, 11, 12, 13, 14, 16, 18, 20, 24};

// `installed` without names starting with ".", sorted case-insensitively in
// the user's locale; names that compare equal keep their order.
QStringList families(const QStringList& installed);

// "10 pt".
QString sizeTitle(double size);

// The sample's and the signature's font: `size` (design points, drawn as
// logical pixels like the app's other text) when it lies in 8 to 48 (else 13), in `family` when it
// is installed (else the system font).
QFont previewFont(const QString& family, double size);

} // namespace fontChoices

} // namespace qp
