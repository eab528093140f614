#pragma once

#include <QByteArray>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace qp {

// Serves the one document a message view shows, from memory. Any other URL
// of the scheme, and any request that is not a GET, fails.
class MessageDocumentHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // Replaces the document; the previous one is no longer served.
    void setDocument(const QUrl& url, QByteArray html);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    QUrl url_;
    QByteArray html_;
};

// Answers every request of the link scheme with a refusal: its URLs are
// decided by the page and never loaded.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override;
};

} // namespace qp
