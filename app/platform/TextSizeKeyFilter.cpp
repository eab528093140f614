#include "app/platform/TextSizeKeyFilter.hpp"

#include "app/model/Preferences.hpp"
#include "app/model/TextSizeKeys.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QTextEdit>

namespace qp {

namespace {

QPointer<TextSizeKeyFilter> installed;

QTextEdit* focusedRichTextEditor() {
    auto* editor = qobject_cast<QTextEdit*>(QApplication::focusWidget());
    if (editor == nullptr || editor->isReadOnly() || !editor->acceptRichText()) {
        return nullptr;
    }
    return editor;
}

} // namespace

TextSizeKeyFilter::TextSizeKeyFilter(Preferences& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences) {}

TextSizeKeyFilter* TextSizeKeyFilter::install(Preferences& preferences) {
    if (installed) {
        return installed;
    }
    auto* filter = new TextSizeKeyFilter(preferences, QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
    installed = filter;
    return filter;
}

void TextSizeKeyFilter::stepTextSize(int delta) {
    if (QTextEdit* editor = focusedRichTextEditor()) {
        // An editor with size rules of its own (the compose editor) applies them.
        if (QMetaObject::invokeMethod(editor, "adjustFontSize", Q_ARG(int, delta))) {
            return;
        }
        QTextCursor cursor = editor->textCursor();
        double size = cursor.charFormat().fontPointSize();
        if (size <= 0) {
            size = editor->font().pointSizeF();
        }
        QTextCharFormat format;
        format.setFontPointSize(std::max(1.0, size + delta));
        if (cursor.hasSelection()) {
            cursor.mergeCharFormat(format);
        } else {
            editor->mergeCurrentCharFormat(format);
        }
        return;
    }
    preferences_.stepTextSize(delta);
}

bool TextSizeKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const TextSizeKeyAction action = textSizeKeyAction(key->key(), key->modifiers());
    // Key presses reach the filter once per widget on their way up; only the
    // first delivery to a widget counts. The receiver is looked at only for
    // our own keys: the web view hands the others (a Tab as it is torn down)
    // to scene items of its own that may be half gone.
    if (action == TextSizeKeyAction::passThrough || !watched->isWidgetType()) {
        return false;
    }
    switch (action) {
    case TextSizeKeyAction::passThrough:
        return false;
    case TextSizeKeyAction::bigger:
        stepTextSize(+1);
        return true;
    case TextSizeKeyAction::smaller:
        stepTextSize(-1);
        return true;
    case TextSizeKeyAction::actualSize:
        preferences_.setValue(QStringLiteral("textSize"), Preferences::defaultTextSize);
        return true;
    }
    return false;
}

} // namespace qp
