/*
 * A QTextEdit made to act as a one-line recipient box. Keys and pastes keep line breaks out of the
 * text, while word wrap shows a long line over several rows. Every change to the document's size,
 * the widget's width or its font reaches fitHeight. That method fixes the widget's height to the
 * wrapped text, capped at maxLines rows, after which the vertical scroll bar takes over. Each text
 * change, whether typed or set by code, is passed on as lineChanged with the whole plain text.
 */
#include "app/compose/AddressEdit.hpp"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace qp {

AddressEdit::AddressEdit(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The vertical policy is Fixed because the height comes only from fitHeight's setFixedHeight,
    // never from the parent layout.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    connect(this, &QTextEdit::textChanged, this, [this] { emit lineChanged(toPlainText()); });
    // documentSizeChanged fires after each relayout, so the height follows text as it is typed,
    // deleted or rewrapped.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &AddressEdit::fitHeight);
    // Sized once at construction, so an empty box is already one font line tall.
    fitHeight();
}

void AddressEdit::setText(const QString& text) {
    setPlainText(text);
    end(false);
}

int AddressEdit::cursorPosition() const {
    return textCursor().position();
}

void AddressEdit::setCursorPosition(int position) {
    QTextCursor cursor = textCursor();
    // Out-of-range positions are pulled into the text: 50 in a 10-character line lands at 10, and
    // -3 lands at 0.
    cursor.setPosition(std::clamp(position, 0, static_cast<int>(toPlainText().size())));
    setTextCursor(cursor);
}

void AddressEdit::end(bool mark) {
    moveCursor(QTextCursor::End, mark ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
}

void AddressEdit::showStart() {
    setCursorPosition(0);
    verticalScrollBar()->setValue(0);
}

int AddressEdit::lineCount() const {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // A block not laid out yet (no layout, or zero lines) still counts as one line, so an
        // empty document gives 1.
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    return lines;
}

QSize AddressEdit::sizeHint() const {
    // The width asks for about 30 average characters. The height is the current one, so the hint
    // never disagrees with fitHeight.
    return {fontMetrics().averageCharWidth() * 30, height()};
}

QSize AddressEdit::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 8, height()};
}

void AddressEdit::keyPressEvent(QKeyEvent* event) {
    // A recipient line has no line breaks: Return goes on to the window, as
    // from a line edit.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Ignoring the event passes it to the parent widgets.
        event->ignore();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void AddressEdit::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText()) {
        return;
    }
    // A run of any of these characters becomes one space: "a\r\n\tb" is inserted as "a b".
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\t]+"));
    QString text = source->text();
    text.replace(breaks, QStringLiteral(" "));
    insertPlainText(text);
}

void AddressEdit::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    fitHeight();
}

void AddressEdit::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fitHeight();
    }
}

// As tall as the wrapped text, up to `maxLines` lines; beyond that it scrolls.
void AddressEdit::fitHeight() {
    const qreal margin = document()->documentMargin();
    const int lines = lineCount();
    // The document's height includes its margin at top and bottom, so both are taken off here and
    // added back below.
    qreal textHeight = document()->size().height() - 2 * margin;
    if (lines > maxLines) {
        // Average line height times maxLines. For example, 96 pixels of text in 6 lines gives 96 /
        // 6 * 4 = 64.
        textHeight = textHeight / lines * maxLines;
    }
    // An empty or one-line text is never shorter than one line of the widget's font.
    textHeight = std::max<qreal>(textHeight, fontMetrics().height());
    const int wanted = static_cast<int>(std::ceil(textHeight + 2 * margin)) +
                       contentsMargins().top() + contentsMargins().bottom();
    // setFixedHeight is called only when the bounds differ from the wanted height.
    if (minimumHeight() != wanted || maximumHeight() != wanted) {
        setFixedHeight(wanted);
    }
}

} // namespace qp
