#pragma once

#include "app/reader/IMessageBodyView.hpp"

#include <QElapsedTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <deque>
#include <vector>

namespace qp {

// The page of a message view: it navigates nowhere. The only navigation it
// allows is the one load of the document it was told to expect, in the main
// frame, once. A link of the document is followed only when the user clicked
// it or pressed a key on it: the main frame's navigation to it comes back
// through the link handler; any other request for a link (a refresh, a
// frame) is refused and logged. A click on anything else that would leave the
// document is stopped inside the page before it starts a navigation (a URL
// the engine cannot parse would otherwise end in a blank page without asking
// here), and no window is ever opened.
class SecureMessagePage : public QWebEnginePage {
    Q_OBJECT
public:
    SecureMessagePage(QWebEngineProfile* profile, QObject* parent);

    // The links and handler of the newest document; clicks reach these.
    void setLinks(std::vector<LinkRecord> links, IMessageBodyView::LinkHandler onLink);
    // Allows exactly one main-frame navigation to url, which must follow.
    void expectLoad(const QUrl& url);
    // The user clicked in the view or pressed a key that follows a link:
    // one link navigation may follow within a short while.
    void noteUserAction();

    // How long a user action stays good for the navigation it starts.
    static constexpr int userActionMs = 2000;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    // Calls the handler with the link a link-scheme URL names, if any; the
    // call is queued so that the handler may replace or close the view.
    void activateLink(const QUrl& url);
    // Uses up the oldest user action still good, if there is one.
    bool takeUserAction();

    std::vector<LinkRecord> links_;
    IMessageBodyView::LinkHandler onLink_;
    QUrl expectedURL_;
    bool allowNextLoad_ = false;
    std::deque<QElapsedTimer> userActions_; // oldest first
};

} // namespace qp
