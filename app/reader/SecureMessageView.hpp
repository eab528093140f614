#pragma once

#include "app/reader/ContentBlocker.hpp"
#include "app/reader/IMessageBodyView.hpp"

#include <QUrl>
#include <QWidget>
#include <optional>
#include <string>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace qp {

class MessageDocumentHandler;
class MessageRequestInterceptor;
class RefusingSchemeHandler;
class SecureMessagePage;

// The only place where a message's content reaches the web engine: a web view
// that runs no scripts, keeps nothing, opens no windows and navigates nowhere.
// Every request the document makes passes ContentBlocker::allowRequest; links
// come back to the owner as LinkRecords. registerMessageSchemes() must have
// run before the application object was made.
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
    QWebEngineProfile* profile() const { return profile_; }

private:
    void load(const QByteArray& html);

    QWebEngineProfile* profile_ = nullptr;
    MessageDocumentHandler* documents_ = nullptr;
    RefusingSchemeHandler* refuseLinks_ = nullptr;
    MessageRequestInterceptor* interceptor_ = nullptr;
    SecureMessagePage* page_ = nullptr;
    QWebEngineView* view_ = nullptr;
    std::optional<std::string> loadedKey_;
    QUrl currentURL_;           // the document (or error page) asked for last
    bool showingError_ = false; // currentURL_ is the error page
    quint64 loads_ = 0;         // makes every load's URL new
};

} // namespace qp
