#include "app/reader/SecureMessageView.hpp"

#include "app/reader/MessageDocumentHandler.hpp"
#include "app/reader/MessageRequestInterceptor.hpp"
#include "app/reader/SecureMessagePage.hpp"
#include "html/HTMLSanitizer.hpp"

#include <QCryptographicHash>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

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

SecureMessageView::SecureMessageView(QWidget* parent) : QWidget(parent) {
    // A profile without a storage name is off the record: nothing it holds
    // outlives it. One per view, so nothing is shared between messages.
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
    profile_->installUrlSchemeHandler(bytes(ContentBlocker::documentScheme), documents_);
    profile_->installUrlSchemeHandler(bytes(HTMLSanitizer::linkScheme), refuseLinks_);

    interceptor_ = new MessageRequestInterceptor(this);
    page_ = new SecureMessagePage(profile_, this);
    page_->setUrlRequestInterceptor(interceptor_);
    lockDown(*page_->settings());

    // A document that cannot be shown is replaced by the error page; only a
    // failure of the newest document counts (a newer load owns the view).
    connect(page_, &QWebEnginePage::loadingChanged, this,
            [this](const QWebEngineLoadingInfo& info) {
                if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || showingError_ ||
                    info.url() != currentURL_) {
                    return;
                }
                // Not from inside the engine's own notification; the key is
                // checked again when the turn comes.
                QMetaObject::invokeMethod(
                    this,
                    [this, failed = currentURL_] {
                        if (!showingError_ && currentURL_ == failed) {
                            showingError_ = true;
                            load(QByteArray(errorPage()));
                        }
                    },
                    Qt::QueuedConnection);
            });

    view_ = new QWebEngineView(this);
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    setAcceptDrops(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

SecureMessageView::~SecureMessageView() {
    // The page must go before its profile.
    delete view_;
    delete page_;
}

QWidget* SecureMessageView::keyTarget() {
    QWidget* proxy = view_->focusProxy();
    return proxy ? proxy : view_;
}

QWebEnginePage* SecureMessageView::page() const {
    return page_;
}

std::string SecureMessageView::loadKey(const std::string& document, bool allowRemoteImages) {
    const QByteArray digest =
        QCryptographicHash::hash(bytes(document), QCryptographicHash::Sha256).toHex();
    return std::string(allowRemoteImages ? "true" : "false") + "|" + digest.toStdString();
}

const char* SecureMessageView::errorPage() {
    return "<p style='font:14px system-ui'>Unable to display this message safely.</p>";
}

void SecureMessageView::setContent(const SanitizedHTML& content, bool allowRemoteImages,
                                   double zoom, LinkHandler onLink) {
    // Clicks always reach the newest handler with the newest links.
    page_->setLinks(content.links, std::move(onLink));
    if (!qFuzzyCompare(page_->zoomFactor(), zoom)) {
        page_->setZoomFactor(zoom); // never reloads
    }
    std::string key = loadKey(content.document, allowRemoteImages);
    if (loadedKey_ == key) {
        return;
    }
    loadedKey_ = std::move(key);
    interceptor_->setMode(allowRemoteImages ? ContentBlocker::Mode::httpsImagesOnly
                                            : ContentBlocker::Mode::blockAll);
    showingError_ = false;
    load(bytes(content.document));
}

void SecureMessageView::load(const QByteArray& html) {
    currentURL_ = QUrl(QString::fromLatin1(bytes(ContentBlocker::documentScheme)) +
                       QStringLiteral(":message-") + QString::number(++loads_));
    documents_->setDocument(currentURL_, html);
    page_->expectLoad(currentURL_);
    page_->load(currentURL_);
}

} // namespace qp
