/*
 * Routes an Edit menu's commands to the focused text widget of one window. canPerformEdit and
 * performEdit first swap an editable combo box for its line edit, then branch on the widget type.
 * QLineEdit is handled directly; QTextEdit and QPlainTextEdit share the canOnText and
 * performOnText templates. EditCommands runs performEdit on target() when an action fires and
 * falls back to the Other hooks when that fails. It recomputes every action's enabled state on
 * focus and clipboard changes, and on signals from the widget that follow() currently watches.
 */
#include "app/shell/EditCommands.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace qp {

namespace {

// An editable combo box edits through its line edit.
const QWidget* textPart(const QWidget* widget) {
    if (const auto* combo = qobject_cast<const QComboBox*>(widget); combo && combo->isEditable()) {
        return combo->lineEdit();
    }
    return widget;
}

// The non-const overload reuses the const one; casting the result back is sound because the
// argument was not const.
QWidget* textPart(QWidget* widget) {
    return const_cast<QWidget*>(textPart(static_cast<const QWidget*>(widget)));
}

// The clipboard may have no MIME data; that counts as no text.
bool clipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

bool canOnLine(const QLineEdit& line, EditCommand command) {
    const bool editable = !line.isReadOnly();
    // Fields that hide their text (password echo modes) allow neither cut nor copy, so hidden text
    // never reaches the clipboard.
    const bool shownText = line.echoMode() == QLineEdit::Normal;
    switch (command) {
    case EditCommand::undo:
        return editable && line.isUndoAvailable();
    case EditCommand::redo:
        return editable && line.isRedoAvailable();
    case EditCommand::cut:
        return editable && shownText && line.hasSelectedText();
    case EditCommand::copy:
        return shownText && line.hasSelectedText();
    case EditCommand::paste:
        return editable && clipboardHasText();
    case EditCommand::remove:
        // Without a selection, remove needs a character after the cursor. For "abc" with the
        // cursor at 2 it deletes "c"; at 3 the command is disabled.
        return editable && (line.hasSelectedText() || line.cursorPosition() < line.text().size());
    case EditCommand::selectAll:
        return !line.text().isEmpty();
    }
    // Reached only for a value outside the enum.
    return false;
}

template <typename View> bool canOnText(const View& view, EditCommand command) {
    const bool editable = !view.isReadOnly();
    const bool selection = view.textCursor().hasSelection();
    switch (command) {
    case EditCommand::undo:
        return editable && view.document()->isUndoAvailable();
    case EditCommand::redo:
        return editable && view.document()->isRedoAvailable();
    case EditCommand::cut:
        return editable && selection;
    case EditCommand::copy:
        return selection;
    case EditCommand::paste:
        return editable && view.canPaste();
    case EditCommand::remove:
        // Unlike a line edit, a text view removes only a selection, never the character after the
        // cursor.
        return editable && selection;
    case EditCommand::selectAll:
        return !view.document()->isEmpty();
    }
    return false;
}

template <typename View> void performOnText(View& view, EditCommand command) {
    switch (command) {
    case EditCommand::undo:
        view.undo();
        break;
    case EditCommand::redo:
        view.redo();
        break;
    case EditCommand::cut:
        view.cut();
        break;
    case EditCommand::copy:
        view.copy();
        break;
    case EditCommand::paste:
        view.paste();
        break;
    case EditCommand::remove:
        // The cursor copy refers to the view's document, so removing through it edits the shown
        // text.
        view.textCursor().removeSelectedText();
        break;
    case EditCommand::selectAll:
        view.selectAll();
        break;
    }
}

} // namespace

bool canPerformEdit(const QWidget* widget, EditCommand command) {
    // The combo box is unwrapped before the enabled check, so the check applies to the line edit
    // that does the editing.
    widget = widget ? textPart(widget) : nullptr;
    if (!widget || !widget->isEnabled()) {
        return false;
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(widget)) {
        return canOnLine(*line, command);
    }
    if (const auto* text = qobject_cast<const QTextEdit*>(widget)) {
        return canOnText(*text, command);
    }
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) {
        return canOnText(*plain, command);
    }
    return false;
}

bool performEdit(QWidget* widget, EditCommand command) {
    // Checking first means no slot is called on a widget that cannot act.
    if (!canPerformEdit(widget, command)) {
        return false;
    }
    // canPerformEdit unwrapped only its own copy of the pointer, so the unwrap is repeated here.
    widget = textPart(widget);
    if (auto* line = qobject_cast<QLineEdit*>(widget)) {
        switch (command) {
        case EditCommand::undo:
            line->undo();
            break;
        case EditCommand::redo:
            line->redo();
            break;
        case EditCommand::cut:
            line->cut();
            break;
        case EditCommand::copy:
            line->copy();
            break;
        case EditCommand::paste:
            line->paste();
            break;
        case EditCommand::remove:
            // del() deletes the selection, or else the character after the cursor.
            line->del();
            break;
        case EditCommand::selectAll:
            line->selectAll();
            break;
        }
    } else if (auto* text = qobject_cast<QTextEdit*>(widget)) {
        performOnText(*text, command);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(widget)) {
        performOnText(*plain, command);
    }
    return true;
}

EditCommands::EditCommands(QWidget& window, std::map<EditCommand, QAction*> actions, Other other,
                           QObject* parent)
    : QObject(parent), window_(&window), actions_(std::move(actions)), other_(std::move(other)) {
    for (const auto& [command, action] : actions_) {
        connect(action, &QAction::triggered, this, [this, command = command] {
            QWidget* widget = target();
            // The Other hooks are asked only when the text widget could not act, and only when
            // both hooks are set.
            if (!performEdit(widget, command) && other_.can && other_.perform &&
                other_.can(widget, command)) {
                other_.perform(widget, command);
            }
            // Performing a command changes what can be done next (undo history, selection), so the
            // states are recomputed at once.
            update();
        });
    }
    // focusChanged fires for every window in the application; target() limits the result to this
    // window.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        follow(target());
        update();
    });
    // The paste state depends on the clipboard contents.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &EditCommands::update);
    follow(target());
    update();
}

QWidget* EditCommands::target() const {
    if (!window_) {
        return nullptr;
    }
    // The application's focus widget counts only when it is in this window; otherwise the window's
    // remembered focus widget is used, so the actions keep reflecting this window while another
    // window is active.
    QWidget* focused = QApplication::focusWidget();
    if (focused && focused->window() == window_) {
        return focused;
    }
    return window_->focusWidget();
}

bool EditCommands::can(QWidget* widget, EditCommand command) const {
    if (canPerformEdit(widget, command)) {
        return true;
    }
    // The null check keeps a null widget from reaching other_.can.
    return widget && other_.can && other_.can(widget, command);
}

void EditCommands::update() {
    QWidget* widget = target();
    for (const auto& [command, action] : actions_) {
        action->setEnabled(can(widget, command));
    }
}

void EditCommands::follow(QWidget* widget) {
    QWidget* part = widget ? textPart(widget) : nullptr;
    // When the part is unchanged its connections stay as they are, so no signal is connected
    // twice.
    if (part == followed_) {
        return;
    }
    for (const auto& connection : followedSignals_) {
        disconnect(connection);
    }
    followedSignals_.clear();
    followed_ = part;
    const auto refresh = [this] {
        update();
    };
    // A line edit has no undo-available signals, so text, selection and cursor changes stand in;
    // the cursor position matters for remove.
    if (auto* line = qobject_cast<QLineEdit*>(part)) {
        followedSignals_.push_back(connect(line, &QLineEdit::textChanged, this, refresh));
        followedSignals_.push_back(connect(line, &QLineEdit::selectionChanged, this, refresh));
        followedSignals_.push_back(connect(line, &QLineEdit::cursorPositionChanged, this, refresh));
    } else if (auto* text = qobject_cast<QTextEdit*>(part)) {
        followedSignals_.push_back(connect(text, &QTextEdit::undoAvailable, this, refresh));
        followedSignals_.push_back(connect(text, &QTextEdit::redoAvailable, this, refresh));
        followedSignals_.push_back(connect(text, &QTextEdit::copyAvailable, this, refresh));
        followedSignals_.push_back(connect(text, &QTextEdit::textChanged, this, refresh));
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(part)) {
        followedSignals_.push_back(connect(plain, &QPlainTextEdit::undoAvailable, this, refresh));
        followedSignals_.push_back(connect(plain, &QPlainTextEdit::redoAvailable, this, refresh));
        followedSignals_.push_back(connect(plain, &QPlainTextEdit::copyAvailable, this, refresh));
        followedSignals_.push_back(connect(plain, &QPlainTextEdit::textChanged, this, refresh));
    }
}

} // namespace qp
