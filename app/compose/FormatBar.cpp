/*
 * Lays out the formatting row over the compose editor and sends each button's click to the editor
 * controller. The constructor makes every button through addButton and places it alone or in a
 * tight group; edits go through a wrapper that first checks the controller still exists. Fonts and
 * Colors instead call showFonts or showColors, which put focus back in the editor and create one
 * non-modal chooser each on first use, applying every change as it happens. button finds a button
 * again by the title that addButton set as its accessible name.
 */
#include "app/compose/FormatBar.hpp"

#include "app/compose/ComposeEditorController.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/ShellText.hpp"

#include <QColorDialog>
#include <QFontDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>

namespace qp {

FormatBar::FormatBar(ComposeEditorController& editor, QWidget* parent)
    : QWidget(parent), editor_(&editor) {
    // The background role is painted only when auto fill is on; without it AlternateBase would
    // have no visible effect.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::AlternateBase);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 6, 12, 6);
    layout->setSpacing(10);

    using Kind = ComposeEditorController::ListKind;
    using Trait = ComposeEditorController::FontTrait;
    // Puts the buttons in one box with zero margins and zero spacing, so they touch, while the
    // outer layout keeps 10 pixels between this box and its neighbours.
    const auto group = [&](std::initializer_list<QToolButton*> buttons) {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        for (QToolButton* button : buttons) {
            row->addWidget(button);
        }
        layout->addWidget(box);
    };
    // Wraps a controller edit in a click handler that checks editor_ first: editor_ is a QPointer,
    // so it reads null once the controller is destroyed, and a click then does nothing instead of
    // reaching a dead object.
    const auto edit = [this](auto call) {
        return [this, call] {
            if (editor_) {
                call(*editor_);
            }
        };
    };

    // The key sequence only goes into the tooltip text; nothing in this bar binds Ctrl+T.
    layout->addWidget(
        addButton(QStringLiteral("Fonts"), "textformat",
                  helpText(QStringLiteral("Show Fonts"), QKeySequence(Qt::CTRL | Qt::Key_T)),
                  [this] { showFonts(); }));
    group(
        {addButton(QStringLiteral("Smaller"), "textformat.size.smaller", QStringLiteral("Smaller"),
                   edit([](ComposeEditorController& e) { e.adjustFontSize(-1); })),
         addButton(QStringLiteral("Default Size"), "textformat.size",
                   QStringLiteral("Default Size (100%)"),
                   edit([](ComposeEditorController& e) { e.resetFontSize(); })),
         addButton(QStringLiteral("Bigger"), "textformat.size.larger", QStringLiteral("Bigger"),
                   edit([](ComposeEditorController& e) { e.adjustFontSize(+1); }))});
    layout->addWidget(addButton(QStringLiteral("Colors"), "paintpalette",
                                QStringLiteral("Show Colors"), [this] { showColors(); }));
    // The fixed height keeps the line short instead of spanning the full row.
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(16);
    layout->addWidget(divider);
    group({addButton(QStringLiteral("Bold"), "bold",
                     helpText(QStringLiteral("Bold"), QKeySequence(Qt::CTRL | Qt::Key_B)),
                     edit([](ComposeEditorController& e) { e.toggleFontTrait(Trait::bold); })),
           addButton(QStringLiteral("Italic"), "italic",
                     helpText(QStringLiteral("Italic"), QKeySequence(Qt::CTRL | Qt::Key_I)),
                     edit([](ComposeEditorController& e) { e.toggleFontTrait(Trait::italic); })),
           addButton(QStringLiteral("Underline"), "underline",
                     helpText(QStringLiteral("Underline"), QKeySequence(Qt::CTRL | Qt::Key_U)),
                     edit([](ComposeEditorController& e) { e.toggleUnderline(); })),
           addButton(QStringLiteral("Strikethrough"), "strikethrough",
                     QStringLiteral("Strikethrough"),
                     edit([](ComposeEditorController& e) { e.toggleStrikethrough(); }))});
    group(
        {addButton(QStringLiteral("Align Left"), "text.alignleft", QStringLiteral("Align Left"),
                   edit([](ComposeEditorController& e) { e.setAlignment(Qt::AlignLeft); })),
         addButton(QStringLiteral("Center"), "text.aligncenter", QStringLiteral("Center"),
                   edit([](ComposeEditorController& e) { e.setAlignment(Qt::AlignHCenter); })),
         addButton(QStringLiteral("Align Right"), "text.alignright", QStringLiteral("Align Right"),
                   edit([](ComposeEditorController& e) { e.setAlignment(Qt::AlignRight); }))});
    group(
        {addButton(QStringLiteral("Bulleted List"), "list.bullet", QStringLiteral("Bulleted List"),
                   edit([](ComposeEditorController& e) { e.toggleList(Kind::bulleted); })),
         addButton(QStringLiteral("Numbered List"), "list.number", QStringLiteral("Numbered List"),
                   edit([](ComposeEditorController& e) { e.toggleList(Kind::numbered); }))});
    // The stretch takes any spare width, so the buttons stay packed at the left.
    layout->addStretch(1);
}

// The button is parented to the bar but placed in no layout; the caller adds it, either alone or
// through group.
QToolButton* FormatBar::addButton(const QString& title, const char* symbol, const QString& help,
                                  std::function<void()> action) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIcon(symbolIcon(symbol));
    if (button->icon().isNull()) {
        button->setText(title); // no drawing for the symbol: the title stands in
    }
    // button() looks buttons up by this name and returns the first match, so titles need to
    // differ.
    button->setAccessibleName(title);
    button->setToolTip(help);
    // With no focus of its own, a click leaves keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    // The bar is the context object, so the connection ends when the bar is destroyed; clicked's
    // checked flag is dropped.
    connect(button, &QToolButton::clicked, this, std::move(action));
    return button;
}

// findChildren searches all descendants, so buttons inside the group boxes are found too.
QToolButton* FormatBar::button(const QString& title) const {
    for (QToolButton* button : findChildren<QToolButton*>()) {
        if (button->accessibleName() == title) {
            return button;
        }
    }
    return nullptr;
}

void FormatBar::focusEditor() const {
    if (editor_ && editor_->textView()) {
        editor_->textView()->setFocus(Qt::OtherFocusReason);
    }
}

// The chooser is made once and kept in a QPointer: if it is destroyed, the pointer reads null and
// the next call builds a new one. NoButtons leaves no OK or Cancel because each font change is
// applied at once; raise brings an already open chooser to the front.
void FormatBar::showFonts() {
    focusEditor();
    if (!fonts_) {
        fonts_ = new QFontDialog(window());
        fonts_->setOption(QFontDialog::NoButtons);
        fonts_->setModal(false);
        connect(fonts_, &QFontDialog::currentFontChanged, this, [this](const QFont& font) {
            if (editor_) {
                editor_->applyFont(font);
            }
        });
    }
    fonts_->show();
    fonts_->raise();
}

// Works as showFonts does, with the colour chooser and applyColor.
void FormatBar::showColors() {
    focusEditor();
    if (!colors_) {
        colors_ = new QColorDialog(window());
        colors_->setOption(QColorDialog::NoButtons);
        colors_->setModal(false);
        connect(colors_, &QColorDialog::currentColorChanged, this, [this](const QColor& color) {
            if (editor_) {
                editor_->applyColor(color);
            }
        });
    }
    colors_->show();
    colors_->raise();
}

} // namespace qp
