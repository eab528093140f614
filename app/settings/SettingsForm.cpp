/*
 * Two helpers give every settings tab the same look: a grouped box around a layout, with an
 * optional smaller caption beneath it.
 */
#include "app/settings/SettingsForm.hpp"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace qp::settingsForm {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    QFont font = label->font();
    // For example, a 13 pt default becomes 11.05 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QWidget* section(const QString& header, QLayout* rows, const QString& footer, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    // Zero margins, so the section lines up with the margins of the layout it is placed in.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(header, box);
    // The group box takes ownership of the layout. An empty footer adds no caption.
    group->setLayout(rows);
    layout->addWidget(group);
    if (!footer.isEmpty()) {
        layout->addWidget(caption(footer, box));
    }
    return box;
}

} // namespace qp::settingsForm
