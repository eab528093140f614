#pragma once

#include <QColorDialog>
#include <QFontDialog>
#include <QPointer>
#include <QWidget>
class QToolButton;

namespace qp {

class ComposeEditorController;

// The row of formatting buttons over a rich-text editor: icon-only buttons
// whose titles are their accessible names; each calls one edit of the
// controller. Fonts and Colors focus the editor and open this window's one
// non-modal font or colour chooser, which applies its choice as it changes.
class FormatBar : public QWidget {
    Q_OBJECT
public:
    explicit FormatBar(ComposeEditorController& editor, QWidget* parent = nullptr);

    // The button titled `title` (its accessible name); null when none.
    QToolButton* button(const QString& title) const;

    void showFonts();
    void showColors();
    QFontDialog* fontDialog() const { return fonts_; }
    QColorDialog* colorDialog() const { return colors_; }

private:
    QToolButton* addButton(const QString& title, const char* symbol, const QString& help,
                           std::function<void()> action);
    void focusEditor() const;

    QPointer<ComposeEditorController> editor_;
    QPointer<QFontDialog> fonts_;
    QPointer<QColorDialog> colors_;
};

} // namespace qp
