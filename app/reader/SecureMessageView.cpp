#include "app/reader/SecureMessageView.hpp"

#include "app/reader/MessageViewPage.hpp"
#include "app/reader/MessageViewPagePool.hpp"
#include "app/reader/SecureMessagePage.hpp"

#include <QChildEvent>
#include <QCryptographicHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

namespace qp {

namespace {

QByteArray bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

SecureMessageView::SecureMessageView(QWidget* parent)
    : QWidget(parent), engine_(MessageViewPagePool::take()) {
    SecureMessagePage* page = engine_->page();
    // A document that cannot be shown is replaced by the error page; only a
    // failure of the newest document counts (a newer load owns the view).
    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus || showingError_ ||
            info.url() != currentURL_) {
            return;
        }
        // Not from inside the engine's own notification; the URL is
        // checked again when the turn comes.
        QMetaObject::invokeMethod(
            this,
            [this, failed = currentURL_] {
                if (!showingError_ && currentURL_ == failed) {
                    showError();
                }
            },
            Qt::QueuedConnection);
    });
    // A dead renderer shows nothing: the error page takes its place (in a new
    // one), and the next document loads as usual. A renderer ended because it
    // hung in an older document takes the newest one down with it: that one
    // is loaded again.
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status == QWebEnginePage::NormalTerminationStatus || currentURL_.isEmpty()) {
                    return;
                }
                const QUrl timedOut = engine_->takeTimedOut();
                QMetaObject::invokeMethod(
                    this,
                    [this, timedOut, died = currentURL_] {
                        if (currentURL_ != died) {
                            return; // a newer load owns the view
                        }
                        if (!timedOut.isEmpty() && timedOut != currentURL_ && !showingError_) {
                            load(engine_->document());
                        } else {
                            showError();
                        }
                    },
                    Qt::QueuedConnection);
            });
    // Should a navigation ever pass without asking the page first, the view
    // notices that the document was left and puts it back.
    connect(page, &QWebEnginePage::urlChanged, this, &SecureMessageView::urlCommitted);

    view_ = new QWebEngineView(this);
    // The user's clicks and keys reach the widget the engine puts inside the
    // view; they are what may follow a link.
    view_->installEventFilter(this);
    view_->setPage(page);
    for (QWidget* child : view_->findChildren<QWidget*>()) {
        child->installEventFilter(this);
    }
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    view_->setAcceptDrops(false);
    setAcceptDrops(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

SecureMessageView::~SecureMessageView() {
    engine_->page()->disconnect(this);
    view_->removeEventFilter(this);
    // The view lets go of the page, which waits for the next message view.
    delete view_;
    MessageViewPagePool::give(std::move(engine_));
}

bool SecureMessageView::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ChildAdded:
        if (watched == view_) {
            static_cast<QChildEvent*>(event)->child()->installEventFilter(this);
        }
        break;
    case QEvent::MouseButtonRelease: {
        const auto button = static_cast<QMouseEvent*>(event)->button();
        if (watched != view_ && (button == Qt::LeftButton || button == Qt::MiddleButton)) {
            engine_->page()->noteUserAction();
        }
        break;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched != view_ && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            engine_->page()->noteUserAction();
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget* SecureMessageView::keyTarget() {
    QWidget* proxy = view_->focusProxy();
    return proxy ? proxy : view_;
}

QWebEnginePage* SecureMessageView::page() const {
    return engine_->page();
}

QWebEngineProfile* SecureMessageView::profile() const {
    return engine_->profile();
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
    SecureMessagePage* page = engine_->page();
    // Clicks always reach the newest handler with the newest links.
    page->setLinks(content.links, std::move(onLink));
    if (!qFuzzyCompare(page->zoomFactor(), zoom)) {
        page->setZoomFactor(zoom); // never reloads
    }
    std::string key = loadKey(content.document, allowRemoteImages);
    if (loadedKey_ == key) {
        return;
    }
    loadedKey_ = std::move(key);
    mode_ =
        allowRemoteImages ? ContentBlocker::Mode::httpsImagesOnly : ContentBlocker::Mode::blockAll;
    showingError_ = false;
    restores_ = 0;
    load(bytes(content.document));
}

void SecureMessageView::load(const QByteArray& html) {
    currentURL_ = engine_->show(html, mode_);
}

void SecureMessageView::showError() {
    showingError_ = true;
    load(QByteArray(errorPage()));
}

void SecureMessageView::urlCommitted(const QUrl& url) {
    if (currentURL_.isEmpty() || url == currentURL_) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, left = currentURL_] {
            if (currentURL_ != left || page()->url() == left) {
                return; // a newer load, or back already
            }
            if (++restores_ <= maxRestores) {
                load(engine_->document()); // the same bytes, error page included
            } else if (!showingError_) {
                showError();
            }
        },
        Qt::QueuedConnection);
}

} // namespace qp
