#pragma once

#include "app/model/AppModel.hpp"
#include "app/reader/IMessageBodyView.hpp"
#include "app/reader/UrlOpener.hpp"
#include "html/SanitizedHTML.hpp"
#include "mime/ParsedMessage.hpp"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QLabel;
class QStackedWidget;

namespace qp {

class AttachmentsBar;
class MessageHeaderView;
class PlainMessageView;
class ReaderKeyFilter;
class RemoteContentBanner;

// Shows one message: its header, the banner about blocked remote content and
// tracking images, the body in a locked-down view and the attachments. It
// loads the message itself through the account's MailProvider, publishes it
// as AppModel::openParsed while it is on screen, and decides what a clicked
// link does.
class ReaderView : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        AppModel* model = nullptr;
        // The summary of a message by id (the reader's message, or a row of
        // the list); none when it is gone.
        std::function<std::optional<MessageSummary>(const std::string&)> message;
        // Starts a new message to the given address.
        std::function<void(const std::string&)> newMessage;
        // Opens web links; the desktop's when null.
        std::shared_ptr<UrlOpener> opener;
        // Makes the body; a SecureMessageView when null.
        std::function<std::unique_ptr<IMessageBodyView>()> makeBody;
    };

    ReaderView(Dependencies dependencies, std::string messageID, QWidget* parent = nullptr);
    ~ReaderView() override;

    const std::string& messageID() const { return messageID_; }
    // Shows another message: what was shown of the old one is dropped at
    // once, and the new one loads while the reader is on screen.
    void setMessageID(std::string messageID);

    // Makes the shown document from the loaded message.
    void render();
    // What a click on one of the document's links does.
    void handleLink(const LinkRecord& link);
    // Opens an http or https URL in the browser (without tracking parameters
    // when that preference is on); anything else is ignored.
    void open(const URL& url);
    QString warningText(const LinkRecord& link) const;
    void saveAttachment(const MailAttachment& attachment);

    // The subject, "(no subject)" included: the window title while shown.
    QString title() const;

    // State, for the window and for tests.
    const std::optional<ParsedMessage>& parsed() const { return parsed_; }
    const std::optional<SanitizedHTML>& rendered() const { return rendered_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    bool showRemote() const { return showRemote_; }
    MessageHeaderView* header() const { return header_; }
    RemoteContentBanner* banner() const { return banner_; }
    AttachmentsBar* attachmentsBar() const { return attachments_; }
    IMessageBodyView* body() const { return body_.get(); }
    // The plain-text view of a body too large for the web view; made when
    // first needed.
    PlainMessageView* plainBody() const { return plainBody_; }
    QLabel* errorLabel() const { return errorText_; }
    // The server has kept silent past the patience while the message loads:
    // the progress indicator says so in words (waitingLabel), until the
    // message or a failure other than the server's silence arrives.
    bool waitingForServer() const { return waiting_; }
    QLabel* waitingLabel() const { return waitingText_; }
    // Which part the message area shows: the progress indicator, the error,
    // the body or the body as plain text.
    enum class Area { progress, error, body, plainBody };
    Area area() const;
    QMessageBox* pendingLinkAlert() const { return pendingLink_; }
    // Loads of all readers that have not ended yet, a reader gone meanwhile
    // included (its answer is still on its way, to be dropped).
    static int runningLoads();

signals:
    void titleChanged(const QString& title);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    static QCoro::Task<> load(QPointer<ReaderView> self, std::uint64_t generation);
    void startLoad();
    void fail(QString message);
    // After the server's silence ended a load: loads again once the
    // account no longer waits for its server.
    void loadWhenServerAnswers();
    // Brings every part of the view up to date with the state.
    void refresh();
    // Hands the reader's keyboard focus on to the shown body, once there is
    // one, so the message scrolls by keys without a click.
    void focusBody();
    bool preference(const char* key) const;
    double zoom() const;

    Dependencies deps_;
    std::string messageID_;
    std::optional<ParsedMessage> parsed_;
    std::optional<SanitizedHTML> rendered_;
    // The body is shown as plain text (by plainBody_, which holds the text).
    bool plainShown_ = false;
    std::optional<QString> loadError_;
    bool waiting_ = false;
    // The account whose server's silence ended the last load; none while a
    // load runs or the message is shown.
    std::optional<UUID> awaitedAccount_;
    // Loading again at once after the connection to a server waited for
    // was lost; once a wait.
    bool retried_ = false;
    bool showRemote_ = false;
    QPointer<QMessageBox> pendingLink_;
    // Bumped by every load and when the reader leaves the screen: a result
    // for an older number is dropped.
    std::uint64_t generation_ = 0;

    MessageHeaderView* header_;
    RemoteContentBanner* banner_;
    QStackedWidget* area_;
    QWidget* progress_;
    QLabel* waitingText_;
    QWidget* error_;
    QLabel* errorText_;
    std::unique_ptr<IMessageBodyView> body_;
    PlainMessageView* plainBody_ = nullptr;
    AttachmentsBar* attachments_;
    ReaderKeyFilter* keys_;
};

} // namespace qp
