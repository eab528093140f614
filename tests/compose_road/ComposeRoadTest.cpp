// A message written in a compose window, sent and saved through the real IMAP
// provider to Dovecot and the SMTP server. The window hands its draft and
// HTML to operations that build the outgoing message the way the model does
// (address lines read as lists, the account's address as sender).

#include "app/compose/AddressField.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/compose/ComposeWindow.hpp"
#include "app/compose/ContactsService.hpp"
#include "app/model/CorePool.hpp"
#include "imapprovider_dovecot/ProviderFixture.hpp"
#include "mime/AddressParser.hpp"
#include "mime/MIMEParser.hpp"
#include "support/SMTPTestServer.hpp"
#include "support/WidgetFixture.hpp"
#include "support/WindowWait.hpp"

#include <QLineEdit>
#include <QTextBlock>
#include <fstream>

namespace qp::test {
namespace {

// Starts a Dovecot server and a TLS SMTP server that accepts the same user and password, then sets
// up an IMAP provider account that reaches both over TLS on the loopback address. open() builds a
// compose window whose send and save actions drive that provider.
class ComposeRoad : public WidgetFixture {
protected:
    void SetUp() override {
        WidgetFixture::SetUp();
        dovecot = std::make_unique<DovecotServer>(providerCertificates(), DovecotServer::Options{});
        SMTPTestServer::Options smtpOptions;
        // The SMTP server takes the Dovecot credentials, so the one password given to the provider
        // works for both servers.
        smtpOptions.passwords[dovecot->user()] = dovecot->password();
        smtp = std::make_unique<SMTPTestServer>(smtpOptions, &providerCertificates());
        ServerSettings s;
        s.username = dovecot->user();
        s.imapHost = "127.0.0.1";
        s.imapPort = dovecot->tlsPort();
        s.imapSecurity = ConnectionSecurity::tls;
        s.smtpHost = "127.0.0.1";
        s.smtpPort = smtp->tlsPort();
        s.smtpSecurity = ConnectionSecurity::tls;
        const Account account(UUID::random(), ProviderKind::imap, dovecot->user(), std::nullopt, s);
        // The provider's transports are built from the test certificate authority's file, which is
        // what the local TLS servers present.
        provider = std::make_shared<IMAPProvider>(
            account, MailAuth::password(dovecot->password()), nullptr,
            MailTransports::trusting(providerCertificates().caCertificate().string()));
        accounts.push_back(account);
        start();
        contacts = std::make_unique<ContactsService>(QStringLiteral("/nonexistent"));
    }

    // Builds the message from a draft: the sender is the account's user with no display name, the
    // To, Cc and Bcc strings are parsed as address lists, and the HTML is passed on as given.
    OutgoingMessage outgoing(const ComposeDraft& draft, const std::optional<std::string>& html) {
        OutgoingMessage m;
        m.from = EmailAddress(std::nullopt, dovecot->user());
        m.to = AddressParser::parseList(draft.to);
        m.cc = AddressParser::parseList(draft.cc);
        m.bcc = AddressParser::parseList(draft.bcc);
        m.subject = draft.subject;
        m.body = draft.body;
        m.htmlBody = html;
        m.attachments = draft.attachments;
        return m;
    }

    // Returns the send action first and the save action second. Each one builds the message on the
    // calling side, then runs the provider call through onPool and awaits it.
    ComposeActions actions() {
        const auto run = [this](bool sending) {
            return [this, sending](ComposeDraft draft,
                                   std::optional<std::string> html) -> QCoro::Task<> {
                // The pooled call copies the provider's shared pointer, the message and the draft
                // ID to replace, so it needs nothing from the coroutine's frame.
                auto p = provider;
                const OutgoingMessage m = outgoing(draft, html);
                const auto replacing = draft.draftMessageID;
                std::function<void()> call = [p, m, replacing, sending] {
                    sending ? p->send(m, replacing) : p->saveDraft(m, replacing);
                };
                auto pending = onPool(std::move(call));
                co_await pending;
            };
        };
        return {run(true), run(false)};
    }

    // Every window is tied to the one account. It is made active so that keyboard shortcuts reach
    // it, and up to 5 seconds are allowed for it to appear.
    ComposeWindow* open(ComposeDraft draft) {
        draft.accountID = accounts.front().id;
        auto* window = new ComposeWindow(*model, actions(), draft, *contacts);
        window->show();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(waitExposed(*window, 5000));
        // The QPointer becomes null once the window is deleted, which the tests use to tell that
        // it has closed.
        guard = window;
        return window;
    }

    // Selects `word` in the editor.
    static void selectWord(ComposeTextEdit& text, const QString& word) {
        // indexOf finds the first occurrence of word, and the cursor spans exactly its length.
        const int at = static_cast<int>(text.toPlainText().indexOf(word));
        QTextCursor cursor = text.textCursor();
        cursor.setPosition(at);
        cursor.setPosition(at + static_cast<int>(word.size()), QTextCursor::KeepAnchor);
        text.setTextCursor(cursor);
    }

    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<SMTPTestServer> smtp;
    std::shared_ptr<IMAPProvider> provider;
    std::unique_ptr<ContactsService> contacts;
    QPointer<ComposeWindow> guard;
};

// Three rounds of 0 to 255 give 768 bytes, covering every byte value, so the attachment check sees
// any altered byte.
std::string bytesOfEveryValue() {
    std::string bytes;
    for (int i = 0; i < 3 * 256; ++i) {
        bytes.push_back(static_cast<char>(i % 256));
    }
    return bytes;
}

TEST_F(ComposeRoad, TypedBoldAndAttachedArrivesOnceWithBccOnlyInTheEnvelope) {
    ComposeDraft draft;
    draft.isRichText = true;
    ComposeWindow* window = open(draft);
    ComposeView& view = window->view();
    QTest::keyClicks(view.field(ComposeView::Field::to)->lineEdit(),
                     QStringLiteral("Bob Example <bob@example.test>"));
    // The Bcc field is revealed through its action before anything is typed into it.
    view.bccAction()->trigger();
    QTest::keyClicks(view.field(ComposeView::Field::bcc)->lineEdit(),
                     QStringLiteral("hidden@example.test"));
    QTest::keyClicks(view.subjectField(), QStringLiteral("Road test"));
    view.textView()->setFocus();
    QTest::keyClicks(view.textView(), QStringLiteral("Please read this carefully."));
    selectWord(*view.textView(), QStringLiteral("carefully"));
    // Ctrl+B bolds the selected word "carefully".
    QTest::keyClick(view.textView(), Qt::Key_B, Qt::ControlModifier);
    const auto file = folder.path() / "data.bin";
    std::ofstream(file, std::ios::binary) << bytesOfEveryValue();
    view.addFiles({QUrl::fromLocalFile(QString::fromStdString(file.string()))});

    // This shortcut sends the message, as the SMTP checks below confirm.
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    // Waits up to 20 seconds for the window to go away or an error to appear; the next line fails
    // with the error's text.
    ASSERT_TRUE(waitUntil([&] { return guard.isNull() || view.error(); }, 20000));
    ASSERT_FALSE(guard && view.error()) << view.error()->text.toStdString();
    ASSERT_TRUE(smtp->waitForMessages(1));
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }, 20000)) << "window stays open";
    const auto arrived = smtp->messages();
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].recipients,
              (std::vector<std::string>{"bob@example.test", "hidden@example.test"}));
    EXPECT_EQ(arrived[0].data.find("hidden@example.test"), std::string::npos);

    const ParsedMessage parsed = MIMEParser::parse(arrived[0].data);
    EXPECT_EQ(parsed.subject(), "Road test");
    ASSERT_TRUE(parsed.textBody.has_value());
    EXPECT_NE(parsed.textBody->find("Please read this carefully."), std::string::npos);
    ASSERT_TRUE(parsed.htmlBody.has_value());
    // The bold run survives: reading the HTML back gives a bold "carefully".
    ComposeEditorController controller;
    ComposeTextEdit reader(controller);
    ASSERT_TRUE(reader.loadHTML(QString::fromStdString(*parsed.htmlBody)));
    QTextCursor cursor(reader.document());
    // The cursor goes two past the start of "carefully" and reads its second character, which lies
    // inside the bold word.
    cursor.setPosition(static_cast<int>(reader.toPlainText().indexOf("carefully")) + 2);
    EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
    // Position 3 reads the 'e' of "Please", which is plain.
    cursor.setPosition(3);
    EXPECT_LT(cursor.charFormat().fontWeight(), QFont::Bold);
    ASSERT_EQ(parsed.attachments.size(), 1u);
    EXPECT_EQ(parsed.attachments[0].filename, "data.bin");
    EXPECT_EQ(parsed.attachments[0].data, bytesOfEveryValue());
    // The provider files a copy in Sent.
    EXPECT_EQ(dovecot->uids("Sent").size(), 1u);
}

TEST_F(ComposeRoad, AChangedWindowSavedOnCloseReopensFormatted) {
    ComposeDraft draft;
    draft.isRichText = true;
    ComposeWindow* window = open(draft);
    ComposeView& view = window->view();
    QTest::keyClicks(view.subjectField(), QStringLiteral("Keep me"));
    view.textView()->setFocus();
    QTest::keyClicks(view.textView(), QStringLiteral("An important draft"));
    selectWord(*view.textView(), QStringLiteral("important"));
    QTest::keyClick(view.textView(), Qt::Key_B, Qt::ControlModifier);
    // Closing a changed window raises a question; processing events lets it appear before it is
    // fetched.
    window->close();
    QCoreApplication::processEvents();
    QMessageBox* question = window->closeQuestion();
    ASSERT_NE(question, nullptr);
    // Accepting the question saves the draft through the save action, after which the window
    // deletes itself.
    ASSERT_TRUE(pressButton(*question, QDialogButtonBox::AcceptRole));
    ASSERT_TRUE(waitUntil([&] { return guard.isNull(); }, 20000));

    const auto drafts = dovecot->uids("Drafts");
    ASSERT_EQ(drafts.size(), 1u);
    // The message is fetched by an ID made of its UID, a colon and the folder name.
    const std::string raw = provider->rawMessage(std::to_string(drafts[0]) + ":Drafts");
    const ParsedMessage parsed = MIMEParser::parse(raw);
    EXPECT_EQ(parsed.subject(), "Keep me");
    ASSERT_TRUE(parsed.htmlBody.has_value());

    ComposeDraft reopened;
    reopened.isRichText = true;
    reopened.subject = parsed.subject();
    reopened.body = parsed.textBody.value_or("");
    // The reopened window gets the plain body and the saved HTML, and its editor shows the HTML.
    reopened.initialHTML = parsed.htmlBody;
    ComposeWindow* again = open(reopened);
    ComposeTextEdit& text = *again->view().textView();
    EXPECT_EQ(text.toPlainText(), QStringLiteral("An important draft"));
    QTextCursor cursor(text.document());
    // In "An important draft", position 5 reads index 4 inside "important" and position 15 reads
    // index 14 inside "draft".
    cursor.setPosition(5);
    EXPECT_GE(cursor.charFormat().fontWeight(), QFont::Bold);
    cursor.setPosition(15);
    EXPECT_LT(cursor.charFormat().fontWeight(), QFont::Bold);
    again->view().closeState().finish();
}

} // namespace
} // namespace qp::test
