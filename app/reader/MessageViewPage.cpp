#include "app/reader/MessageViewPage.hpp"

#include "app/reader/ContentBlocker.hpp"
#include "app/reader/MarkupDefuser.hpp"
#include "app/reader/MessageDocumentHandler.hpp"
#include "app/reader/MessageRequestInterceptor.hpp"
#include "app/reader/ReaderLog.hpp"
#include "app/reader/SceneGraphBackend.hpp"
#include "app/reader/SecureMessagePage.hpp"
#include "app/reader/SubframeLock.hpp"
#include "html/HTMLSanitizer.hpp"

#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <signal.h>

namespace qp {

namespace {

QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void lockDown(QWebEngineSettings& settings) {
    using S = QWebEngineSettings;
    for (const S::WebAttribute off : {
             S::JavascriptEnabled,
             S::JavascriptCanOpenWindows,
             S::JavascriptCanAccessClipboard,
             S::JavascriptCanPaste,
             S::AllowWindowActivationFromJavaScript,
             S::LocalStorageEnabled,
             S::PluginsEnabled,
             S::PdfViewerEnabled,
             S::WebGLEnabled,
             S::FullScreenSupportEnabled,
             S::DnsPrefetchEnabled,
             S::HyperlinkAuditingEnabled,
             S::NavigateOnDropEnabled,
             S::ScreenCaptureEnabled,
             S::LocalContentCanAccessRemoteUrls,
             S::LocalContentCanAccessFileUrls,
             S::AllowRunningInsecureContent,
             S::AllowGeolocationOnInsecureOrigins,
             S::ErrorPageEnabled,
             S::AutoLoadIconsForPage,
             S::TouchIconsEnabled,
         }) {
        settings.setAttribute(off, false);
    }
    settings.setAttribute(S::PlaybackRequiresUserGesture, true);
    settings.setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

} // namespace

MessageViewPage::MessageViewPage() {
    // Settled before the engine starts, with the first page.
    SceneGraphBackend::choose();
    // A profile without a storage name is off the record: nothing it holds
    // outlives it.
    profile_ = new QWebEngineProfile(this);
    profile_->setHttpCacheType(QWebEngineProfile::NoCache);
    profile_->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile_->setSpellCheckEnabled(false);
    profile_->cookieStore()->setCookieFilter(
        [](const QWebEngineCookieStore::FilterRequest&) { return false; });
    connect(profile_, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });

    documents_ = new MessageDocumentHandler(this);
    refuseLinks_ = new RefusingSchemeHandler(this);
    installHandlers();

    interceptor_ = new MessageRequestInterceptor(this);
    page_ = new SecureMessagePage(profile_, this);
    page_->setUrlRequestInterceptor(interceptor_);
    lockDown(*page_->settings());
    lockSubframes(*page_);

    watchdog_.setSingleShot(true);
    watchdog_.setInterval(loadTimeoutMs);
    connect(&watchdog_, &QTimer::timeout, this, &MessageViewPage::endHungRenderer);
    connect(
        page_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            loadingChanged(info.url(), info.status() != QWebEngineLoadingInfo::LoadStartedStatus);
        });
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
        // A renderer that died on its own while stuck in an older document
        // (a hostile one can exhaust it before the watchdog fires) took the
        // newest down with it, as one that was ended does.
        if (timedOut_.isEmpty() && watchdog_.isActive()) {
            timedOut_ = timing_;
        }
        watchdog_.stop();
        pending_.clear();
    });
}

MessageViewPage::~MessageViewPage() {
    // The page must go before its profile.
    delete page_;
}

void MessageViewPage::installHandlers() {
    profile_->removeAllUrlSchemeHandlers();
    profile_->installUrlSchemeHandler(bytes(ContentBlocker::documentScheme), documents_);
    profile_->installUrlSchemeHandler(bytes(HTMLSanitizer::linkScheme), refuseLinks_);
}

QUrl MessageViewPage::show(QByteArray html, ContentBlocker::Mode mode) {
    // The engine serves an image it holds in memory to a later document of
    // the same renderer without a request, so without asking the interceptor:
    // the next message after one that could load images opens in a new
    // renderer. Not the empty document a closed view leaves: it shows no
    // image, and a renderer changed while the page has no view paints in no
    // view after the next one.
    if (mode == ContentBlocker::Mode::blockAll && fetchedImages_ && !html.isEmpty()) {
        ++site_;
        fetchedImages_ = false;
    }
    // A large document, and the message after it, open in a renderer of
    // their own: the memory a large document leaves goes with its process
    // instead of being collected in the middle of the next message's load.
    if (!html.isEmpty()) {
        const bool large = html.size() >= ownRendererFrom;
        if (large || lastWasLarge_) {
            ++site_;
        }
        lastWasLarge_ = large;
    }
    fetchedImages_ = fetchedImages_ || mode != ContentBlocker::Mode::blockAll;
    interceptor_->setMode(mode);
    mode_ = mode;
    // One host for every document: one origin, one site, one renderer.
    QUrl url;
    url.setScheme(QString::fromLatin1(bytes(ContentBlocker::documentScheme)));
    url.setHost(QString::fromLatin1(bytes(ContentBlocker::documentHost)) + QLatin1Char('-') +
                QString::number(site_));
    url.setPath(QLatin1Char('/') + QString::number(++loads_));
    document_ = defuseMarkup(std::move(html));
    documents_->setDocument(url, document_);
    page_->expectLoad(url);
    // Timed from the first load still under way: a renderer stuck in one
    // document never starts the next.
    pending_ = url;
    if (!watchdog_.isActive()) {
        timing_ = url;
        watchdog_.start();
    }
    page_->load(url);
    return url;
}

void MessageViewPage::loadingChanged(const QUrl& url, bool ended) {
    if (!ended || pending_.isEmpty()) {
        return;
    }
    if (url == pending_) {
        pending_.clear();
        watchdog_.stop();
    } else {
        // The renderer answers: the newest load gets its full time.
        timing_ = pending_;
        watchdog_.start();
    }
}

void MessageViewPage::endHungRenderer() {
    const qint64 pid = page_->renderProcessPid();
    if (pending_.isEmpty() || pid <= 0) {
        return;
    }
    qCWarning(readerLog) << "ending a message renderer that has not finished a load for"
                         << loadTimeoutMs << "ms";
    timedOut_ = timing_;
    // No call of the engine ends a renderer busy in one task; its process
    // goes, and the page reports it like any renderer that died.
    ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void MessageViewPage::reset() {
    timedOut_.clear();
    page_->setLinks({}, {});
    page_->setUrlRequestInterceptor(interceptor_);
    installHandlers();
    lockDown(*page_->settings());
    page_->setZoomFactor(1.0);
    // The last message is not shown again.
    show({}, ContentBlocker::Mode::blockAll);
}

} // namespace qp
