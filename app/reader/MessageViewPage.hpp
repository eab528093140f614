#pragma once

#include "app/reader/ContentBlocker.hpp"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <utility>

class QWebEngineProfile;

namespace qp {

class MessageDocumentHandler;
class MessageRequestInterceptor;
class RefusingSchemeHandler;
class SecureMessagePage;

// One locked-down page with everything it needs: its own off-the-record
// profile (nothing kept, cookies refused, no cache, downloads cancelled), the
// in-memory document handler, the link-scheme refuser and its request
// interceptor. The documents it shows have URLs of one origin, so the engine
// keeps one renderer process for it from message to message; the one
// exception is a document that may load nothing after one that loaded remote
// images: it gets an origin of its own, and with it a new renderer, so that
// no image kept in the old renderer's memory shows in it. A renderer that
// has not finished the newest load within loadTimeout of its last sign of
// life is ended (a document can keep it busy for good); the next load starts
// a new one.
class MessageViewPage : public QObject {
    Q_OBJECT
public:
    MessageViewPage();
    ~MessageViewPage() override;

    SecureMessagePage* page() const { return page_; }
    QWebEngineProfile* profile() const { return profile_; }
    MessageRequestInterceptor* interceptor() const { return interceptor_; }

    // Shows html under mode as the one document the page may load (with the
    // markup that would act unasked defused), under a URL never used before;
    // returns that URL.
    QUrl show(QByteArray html, ContentBlocker::Mode mode);
    // The bytes (as loaded) and mode of the document shown last.
    const QByteArray& document() const { return document_; }
    ContentBlocker::Mode mode() const { return mode_; }

    // Back to how a new page starts (handlers, settings, interceptor mode,
    // zoom), with no links and an empty document shown in place of the last
    // one: ready for another view.
    void reset();

    // How long a load may go without the renderer finishing any load.
    static constexpr int loadTimeoutMs = 20000;
    // Documents of this many bytes and more, and the one after each, get a
    // renderer process of their own.
    static constexpr qsizetype ownRendererFrom = 256 * 1024;
    // The URL of the load the renderer was ended in, once; empty when none
    // since the last call.
    QUrl takeTimedOut() { return std::exchange(timedOut_, QUrl()); }

private:
    void installHandlers();
    void loadingChanged(const QUrl& url, bool ended);
    void endHungRenderer();

    QWebEngineProfile* profile_ = nullptr;
    MessageDocumentHandler* documents_ = nullptr;
    RefusingSchemeHandler* refuseLinks_ = nullptr;
    MessageRequestInterceptor* interceptor_ = nullptr;
    SecureMessagePage* page_ = nullptr;
    QByteArray document_;
    ContentBlocker::Mode mode_ = ContentBlocker::Mode::blockAll;
    quint64 loads_ = 0;          // makes every document's URL new
    quint64 site_ = 0;           // the host of the documents' URLs
    bool fetchedImages_ = false; // a document of this site could load remote images
    bool lastWasLarge_ = false;  // the last document shown was at least ownRendererFrom
    QTimer watchdog_;            // runs while a load is under way
    QUrl pending_;               // the newest URL asked for, until it finished
    QUrl timing_;                // the load the watchdog was started for
    QUrl timedOut_;
};

} // namespace qp
