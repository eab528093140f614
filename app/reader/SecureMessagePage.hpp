#pragma once

#include "app/reader/IMessageBodyView.hpp"

#include <QUrl>
#include <QWebEnginePage>
#include <vector>

namespace qp {

// The page of a message view: it navigates nowhere. The only navigation it
// allows is the one load of the document it was told to expect, in the main
// frame, once; a click on a link of the document comes back through the link
// handler, and no window is ever opened.
class SecureMessagePage : public QWebEnginePage {
    Q_OBJECT
public:
    SecureMessagePage(QWebEngineProfile* profile, QObject* parent);

    // The links and handler of the newest document; clicks reach these.
    void setLinks(std::vector<LinkRecord> links, IMessageBodyView::LinkHandler onLink);
    // Allows exactly one main-frame navigation to url, which must follow.
    void expectLoad(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // Calls the handler with the link a link-scheme URL names, if any; the
    // call is queued so that the handler may replace or close the view.
    void activateLink(const QUrl& url);

    std::vector<LinkRecord> links_;
    IMessageBodyView::LinkHandler onLink_;
    QUrl expectedURL_;
    bool allowNextLoad_ = false;
};

} // namespace qp
