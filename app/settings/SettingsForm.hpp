#pragma once

#include <QString>

class QLabel;
class QLayout;
class QWidget;

namespace qp::settingsForm {

// A caption in the small secondary style under a section; plain text.
QLabel* caption(const QString& text, QWidget* parent);

// A grouped section: an optional header, the rows, an optional caption.
QWidget* section(const QString& header, QLayout* rows, const QString& footer, QWidget* parent);

} // namespace qp::settingsForm
