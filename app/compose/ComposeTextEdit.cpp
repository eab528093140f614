/*
 * Implements the compose text view and the document it edits. HTML from drafts and from pastes is
 * first read into a scratch InertTextDocument, its image objects are stripped there, and only then
 * does the content reach the editor's document. File drags that name only local files go to the
 * controller's onDropFiles instead of the text. A key that ends a word can turn the http(s)
 * address before it into a link, inside the same undo step as that key. bodyText flattens the
 * document's raw text into the form it is sent in.
 */
#include "app/compose/ComposeTextEdit.hpp"

#include "app/compose/ComposeEditorController.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>

namespace qp {

// An empty QVariant means "no data", so every image, style sheet or other reference in the HTML
// resolves to nothing instead of being fetched.
QVariant InertTextDocument::loadResource(int, const QUrl&) {
    return {};
}

// All or nothing: a null or URL-less drag gives an empty list, and so does a drag of two local
// files plus one https link. The caller then treats it as an ordinary text drag.
QList<QUrl> draggedFileURLs(const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) {
        return {};
    }
    const QList<QUrl> urls = data->urls();
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) {
            return {};
        }
    }
    return urls;
}

ComposeTextEdit::ComposeTextEdit(ComposeEditorController& controller, QWidget* parent)
    : QTextEdit(parent), controller_(&controller) {
    // The editor's own document is replaced by an inert one, owned by this widget, so HTML set on
    // it later fetches nothing either.
    setDocument(new InertTextDocument(this));
    setTabChangesFocus(false);
    setAutoFormatting(QTextEdit::AutoNone);
}

QVariant ComposeTextEdit::loadResource(int, const QUrl&) {
    return {};
}

// The walk goes from the end to the start, so removing a character never shifts a position that
// has not been visited yet.
void ComposeTextEdit::removeImages(QTextDocument& document, const QList<QUrl>& kept) {
    QTextCursor cursor(&document);
    for (int position = document.characterCount() - 1; position >= 0; --position) {
        cursor.setPosition(position);
        cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
        // The last position has no character after it. setPosition then leaves the cursor where it
        // was, and this test skips that step.
        if (cursor.position() == position) {
            continue;
        }
        if (cursor.charFormat().isImageFormat() &&
            cursor.selectedText() == QString(QChar::ObjectReplacementCharacter) &&
            !kept.contains(QUrl(cursor.charFormat().toImageFormat().name()))) {
            cursor.removeSelectedText();
        }
    }
}

// The scratch document gets the editor's default font, so that the HTML is read and re-exported
// against the same base font.
bool ComposeTextEdit::loadHTML(const QString& html, const QMap<QUrl, QByteArray>& inlineImages) {
    InertTextDocument scratch;
    scratch.setDefaultFont(document()->defaultFont());
    scratch.setHtml(html);
    removeImages(scratch, inlineImages.keys());
    // A text that held only images is empty once they are removed. The method returns false then,
    // and the editor's document is left untouched.
    if (scratch.isEmpty()) {
        return false;
    }
    document()->setHtml(scratch.toHtml());
    // Resources the document holds are never asked of loadResource.
    for (auto image = inlineImages.cbegin(); image != inlineImages.cend(); ++image) {
        document()->addResource(QTextDocument::ImageResource, image.key(), image.value());
    }
    return true;
}

// Example: "a", a paragraph separator, an image and "b" give "a\nb". The frame markers also become
// LF, and the image's object character is dropped.
QString ComposeTextEdit::bodyText() const {
    QString text = document()->toRawText();
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case 0xfdd0: // frame start and end
        case 0xfdd1:
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            out += QLatin1Char('\n');
            break;
        case QChar::ObjectReplacementCharacter:
            break;
        default:
            out += c;
        }
    }
    return out;
}

QList<QUrl> ComposeTextEdit::imageSources() const {
    QList<QUrl> sources;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto piece = block.begin(); !piece.atEnd(); ++piece) {
            const QTextCharFormat format = piece.fragment().charFormat();
            if (format.isImageFormat()) {
                sources.append(QUrl(format.toImageFormat().name()));
            }
        }
    }
    return sources;
}

// controller_ is held weakly, so once the controller is gone the size keys do nothing.
void ComposeTextEdit::adjustFontSize(int delta) {
    if (controller_) {
        controller_->adjustFontSize(delta);
    }
}

bool ComposeTextEdit::canInsertFromMimeData(const QMimeData* source) const {
    if (!draggedFileURLs(source).isEmpty()) {
        return true;
    }
    // Clipboard data holding only an image is refused. Data with an image plus text or HTML goes
    // to the default test, and insertFromMimeData later removes its images.
    if (source->hasImage() && !source->hasText() && !source->hasHtml()) {
        return false; // image data is never put into the text
    }
    return QTextEdit::canInsertFromMimeData(source);
}

void ComposeTextEdit::insertFromMimeData(const QMimeData* source) {
    // Plain mode, or data without HTML: only the plain text is inserted, at the cursor, replacing
    // any selection. Data with neither HTML nor text inserts nothing.
    if (!acceptRichText() || !source->hasHtml()) {
        if (source->hasText()) {
            textCursor().insertText(source->text());
            ensureCursorVisible();
        }
        return;
    }
    InertTextDocument scratch;
    scratch.setHtml(source->html());
    removeImages(scratch);
    textCursor().insertFragment(QTextDocumentFragment(&scratch));
    ensureCursorVisible();
}

// Both enter and move must accept with the copy action, or the drop is never delivered to
// dropEvent.
void ComposeTextEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (!draggedFileURLs(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void ComposeTextEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (!draggedFileURLs(event->mimeData()).isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void ComposeTextEdit::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = draggedFileURLs(event->mimeData());
    if (!urls.isEmpty()) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        // The drop is accepted even when no onDropFiles callback is set, so dropped files never
        // reach the default handling that would insert them as text.
        if (controller_ && controller_->onDropFiles) {
            controller_->onDropFiles(urls);
        }
        return;
    }
    QTextEdit::dropEvent(event);
}

void ComposeTextEdit::keyPressEvent(QKeyEvent* event) {
    const bool ends = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                      event->key() == Qt::Key_Enter;
    // The position is taken before the key is handled. A link is tried only when the key added
    // exactly one character: at 20, a space leaves the cursor at 21, and the word ending at 20 is
    // checked. Replacing a selection fails this test.
    const int before = textCursor().position();
    QTextEdit::keyPressEvent(event);
    if (ends && acceptRichText() && !isReadOnly() && !textCursor().hasSelection() &&
        textCursor().position() == before + 1) {
        linkAddressBefore(before);
    }
}

void ComposeTextEdit::linkAddressBefore(int position) {
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid()) {
        return;
    }
    const QString text = block.text().left(position - block.position());
    qsizetype start = text.size();
    while (start > 0 && !text[start - 1].isSpace()) {
        --start;
    }
    const QString word = text.mid(start);
    if (!word.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) &&
        !word.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
        return;
    }
    const QUrl url(word, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return;
    }
    QTextCursor cursor(document());
    cursor.setPosition(block.position() + static_cast<int>(start));
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    // If the word's last character already carries a link, the word is not formatted again.
    if (cursor.charFormat().isAnchor()) {
        return;
    }
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(QString::fromUtf8(url.toEncoded()));
    link.setFontUnderline(true);
    link.setForeground(palette().link());
    // joinPreviousEditBlock merges the formatting into the undo step of the key just typed, so one
    // undo removes both the space and the link.
    cursor.joinPreviousEditBlock();
    cursor.mergeCharFormat(link);
    cursor.endEditBlock();
    // Typing after the link is plain text again.
    QTextCharFormat plain = currentCharFormat();
    plain.setAnchor(false);
    plain.clearProperty(QTextFormat::AnchorHref);
    plain.setFontUnderline(false);
    plain.clearForeground();
    setCurrentCharFormat(plain);
}

} // namespace qp
