#include "app/reader/SecureMessagePage.hpp"

#include "app/reader/LinkIndex.hpp"
#include "app/reader/ReaderLog.hpp"

#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace qp {

namespace {

// In the application's isolated world of the main frame: a click, or a key
// that clicks, on a link that is not one of the message's own is stopped
// before the engine starts a navigation, and no form is sent. One listener
// for the document, so nothing runs per element.
constexpr const char* guard = R"JS((() => {
'use strict';
const closest = Element.prototype.closest;
const attribute = Element.prototype.getAttribute;
const prevent = Event.prototype.preventDefault;
const prefix = 'quillpost-link:';
const target = (link) => {
    const href = link.href;
    if (typeof href === 'string') {
        return href;
    }
    return attribute.call(link, 'href') || attribute.call(link, 'xlink:href') || '';
};
const stop = (event) => {
    const node = event.target;
    if (!(node instanceof Element)) {
        return;
    }
    const link = closest.call(node, 'a[href], area[href], a[*|href]');
    if (link && !String(target(link)).startsWith(prefix)) {
        prevent.call(event);
    }
};
window.addEventListener('click', stop, true);
window.addEventListener('auxclick', stop, true);
window.addEventListener('submit', (event) => prevent.call(event), true);
})();)JS";

void guardLinks(QWebEnginePage& page) {
    QWebEngineScript script;
    script.setName(QStringLiteral("quillpost-link-guard"));
    script.setSourceCode(QString::fromLatin1(guard));
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(false);
    page.scripts().insert(script);
}

} // namespace

SecureMessagePage::SecureMessagePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // A link with a target asks for a window: a user's click on it counts as
    // a click, and the request is left unopened, so no window appears.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                if (!isLinkURL(request.requestedUrl())) {
                    return;
                }
                if (request.isUserInitiated()) {
                    activateLink(request.requestedUrl());
                } else {
                    qCInfo(readerLog) << "refused a message link's window the user did not ask for";
                }
            });
    // Nothing to go back to: the documents before are not kept.
    connect(this, &QWebEnginePage::loadFinished, this, [this] { history()->clear(); });
    guardLinks(*this);
}

void SecureMessagePage::setLinks(std::vector<LinkRecord> links,
                                 IMessageBodyView::LinkHandler onLink) {
    links_ = std::move(links);
    onLink_ = std::move(onLink);
}

void SecureMessagePage::expectLoad(const QUrl& url) {
    expectedURL_ = url;
    allowNextLoad_ = true;
}

void SecureMessagePage::noteUserAction() {
    constexpr std::size_t kept = 64;
    if (userActions_.size() == kept) {
        userActions_.pop_front();
    }
    userActions_.emplace_back().start();
}

bool SecureMessagePage::takeUserAction() {
    while (!userActions_.empty()) {
        const bool good = !userActions_.front().hasExpired(userActionMs);
        userActions_.pop_front();
        if (good) {
            return true;
        }
    }
    return false;
}

bool SecureMessagePage::acceptNavigationRequest(const QUrl& url, NavigationType type,
                                                bool isMainFrame) {
    if (isLinkURL(url)) {
        // Only the user follows a link: not a refresh, not a frame.
        if (isMainFrame && type == NavigationTypeLinkClicked && takeUserAction()) {
            activateLink(url);
        } else {
            qCInfo(readerLog) << "refused a message link the user did not follow:" << type
                              << (isMainFrame ? "main frame" : "subframe");
        }
        return false;
    }
    if (allowNextLoad_ && isMainFrame && !url.isEmpty() && url == expectedURL_) {
        allowNextLoad_ = false;
        return true;
    }
    return false;
}

QWebEnginePage* SecureMessagePage::createWindow(WebWindowType) {
    return nullptr;
}

void SecureMessagePage::activateLink(const QUrl& url) {
    const std::optional<std::size_t> index = linkIndex(url, links_.size());
    if (!index || !onLink_) {
        return;
    }
    QMetaObject::invokeMethod(
        this, [handler = onLink_, link = links_[*index]] { handler(link); }, Qt::QueuedConnection);
}

} // namespace qp
