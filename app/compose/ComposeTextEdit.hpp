#pragma once

#include <QMap>
#include <QPointer>
#include <QTextDocument>
#include <QTextEdit>

namespace qp {

class ComposeEditorController;

// A document that loads no resource at all: a draft's HTML comes from the
// server, so neither remote, file: nor relative references may be fetched,
// not even a style sheet while the HTML is read.
class InertTextDocument : public QTextDocument {
    Q_OBJECT
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
};

// The compose editor's text view: files dragged onto it go to the
// controller's onDropFiles (answered with the copy action), images are never
// taken in (pasted, dropped or in HTML), and in rich mode an http(s) address
// followed by a space or line break becomes a link.
class ComposeTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit ComposeTextEdit(ComposeEditorController& controller, QWidget* parent = nullptr);

    // Replaces the text by `html` read as HTML; false when it yields no text.
    // An image stays only when its source is one of `inlineImages` (a "cid:"
    // URL and the image's bytes), shown from memory; every other goes.
    bool loadHTML(const QString& html, const QMap<QUrl, QByteArray>& inlineImages = {});

    // The text as it is sent: paragraphs and line breaks as LF and no-break
    // spaces kept (toPlainText turns them into spaces); images leave nothing.
    QString bodyText() const;
    // The sources of the images in the text, in order.
    QList<QUrl> imageSources() const;

    // The controller's size step; the application's text-size keys call it
    // while this editor has the focus in rich mode.
    Q_INVOKABLE void adjustFontSize(int delta);

    // Removes every image object from `document`, except those whose source
    // is among `kept`.
    static void removeImages(QTextDocument& document, const QList<QUrl>& kept = {});

    // Paste and drop: image data is never taken in; HTML loses its images.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

protected:
    QVariant loadResource(int type, const QUrl& name) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void linkAddressBefore(int position);
    QPointer<ComposeEditorController> controller_;
};

// The local file URLs of a drag; empty unless every URL names a local file.
QList<QUrl> draggedFileURLs(const QMimeData* data);

} // namespace qp
