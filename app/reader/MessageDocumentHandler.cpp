/*
 * Serves a single in-memory HTML document, but only for a GET of exactly the URL last set; every
 * other request fails. A second handler fails every request it receives with a refusal.
 */
#include "app/reader/MessageDocumentHandler.hpp"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>

namespace qp {

void MessageDocumentHandler::setDocument(const QUrl& url, QByteArray html) {
    url_ = url;
    html_ = std::move(html);
}

void MessageDocumentHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    // An empty url_, before any setDocument, fails every request instead of matching an empty
    // request URL.
    if (job->requestMethod() != QByteArrayLiteral("GET") || url_.isEmpty() ||
        job->requestUrl() != url_) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    // The buffer shares the bytes and goes away with the job.
    auto* buffer = new QBuffer(job);
    buffer->setData(html_);
    buffer->open(QIODevice::ReadOnly);
    job->reply(QByteArrayLiteral("text/html;charset=utf-8"), buffer);
}

void RefusingSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
}

} // namespace qp
