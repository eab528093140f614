#include "app/reader/MessageSchemes.hpp"

#include "app/reader/ContentBlocker.hpp"
#include "html/HTMLSanitizer.hpp"

#include <QByteArray>
#include <QWebEngineUrlScheme>

namespace qp {

namespace {

QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

void registerMessageSchemes() {
    // Secure, so that a document under it may show HTTPS images without
    // counting as mixed content; its own Content-Security-Policy still holds.
    // With a host, every document of a view has the same origin, so the
    // engine keeps the view's renderer process from one message to the next
    // (a path-only URL has an opaque origin of its own), and a relative or
    // protocol-relative reference in a document resolves to a URL of this
    // scheme, which the view refuses, rather than to something unparsable.
    QWebEngineUrlScheme document(bytes(ContentBlocker::documentScheme));
    document.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    document.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(document);

    // Known to the engine, so a click on a link reaches the page's navigation
    // decision instead of being dropped as an unknown scheme.
    QWebEngineUrlScheme link(bytes(HTMLSanitizer::linkScheme));
    link.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    link.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(link);
}

} // namespace qp
