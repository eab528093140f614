#include "app/reader/SecureMessagePage.hpp"

#include "app/reader/LinkIndex.hpp"

#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>

namespace qp {

SecureMessagePage::SecureMessagePage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent) {
    // A link with a target asks for a window: it counts as a click, and the
    // request is left unopened, so no window appears.
    connect(this, &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest& request) {
                if (isLinkURL(request.requestedUrl())) {
                    activateLink(request.requestedUrl());
                }
            });
    // Nothing to go back to: the documents before are not kept.
    connect(this, &QWebEnginePage::loadFinished, this, [this] { history()->clear(); });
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

bool SecureMessagePage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (isLinkURL(url)) {
        activateLink(url);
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
