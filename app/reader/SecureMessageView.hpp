#pragma once

#include "app/reader/ContentBlocker.hpp"
#include "app/reader/IMessageBodyView.hpp"

#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace qp {

class MessageViewPage;

// The only place where a message's content reaches the web engine: a web view
// that runs no scripts, keeps nothing, opens no windows and navigates nowhere.
// Every request the document makes passes ContentBlocker::allowRequest; links
// come back to the owner as LinkRecords. Its page (and with it the renderer
// process) is handed on to the next view when it goes away. When the renderer
// dies, or the document is left for anything else, the error page or the
// document comes back. prepareMessageEngine() must have run before the
// application object was made.
class SecureMessageView : public QWidget, public IMessageBodyView {
    Q_OBJECT
public:
    explicit SecureMessageView(QWidget* parent = nullptr);
    ~SecureMessageView() override;

    QWidget* widget() override { return this; }
    QWidget* keyTarget() override;
    void setContent(const SanitizedHTML& content, bool allowRemoteImages, double zoom,
                    LinkHandler onLink) override;

    // The text that identifies what is loaded: the mode and the SHA-256 of
    // the document.
    static std::string loadKey(const std::string& document, bool allowRemoteImages);
    // The whole page shown when a document cannot be shown.
    static const char* errorPage();

    QWebEngineView* webView() const { return view_; }
    QWebEnginePage* page() const;
    QWebEngineProfile* profile() const;

    // Times the view may put its document back after the page left it; past
    // that the error page shows.
    static constexpr int maxRestores = 8;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void load(const QByteArray& html);
    void showError();
    // The page committed url: anything but the document asked for last means
    // the document was left.
    void urlCommitted(const QUrl& url);

    std::unique_ptr<MessageViewPage> engine_;
    QWebEngineView* view_ = nullptr;
    std::optional<std::string> loadedKey_;
    ContentBlocker::Mode mode_ = ContentBlocker::Mode::blockAll;
    QUrl currentURL_;           // the document (or error page) asked for last
    bool showingError_ = false; // currentURL_ is the error page
    int restores_ = 0;          // of the document handed over last
};

} // namespace qp
