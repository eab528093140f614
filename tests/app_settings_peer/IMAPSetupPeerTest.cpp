/*
 * Drives the IMAP setup window end to end against local IMAP and SMTP test servers that present
 * certificates from a test CA. SetUp starts both servers and gives the sign-in environment
 * transports that trust that CA. Each test then calls start(), open(), fill() and a sign-in step
 * in that order: open() needs the model made by start(), and fill() needs the shown view. A
 * successful sign-in is seen as the view's QPointer turning null. A refused one leaves the view
 * open behind an alert, and the tests check its text and what was or wasn't stored.
 */
#include "app/model/SignInEnvironment.hpp"
#include "app/settings/IMAPSetupView.hpp"
#include "model/AccountStore.hpp"
#include "net/MailTransports.hpp"
#include "storage/KeychainStore.hpp"
#include "support/DovecotServer.hpp"
#include "support/SMTPTestServer.hpp"
#include "support/TestCertificates.hpp"
#include "support/WidgetFixture.hpp"
#include "support/WindowWait.hpp"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace qp::test {
namespace {

class IMAPSetupPeerTest : public WidgetFixture {
protected:
    void SetUp() override {
        WidgetFixture::SetUp();
        // The keychain is handed to the fixture before start(), so the model writes passwords into
        // the same store the tests read back with keychain->read().
        secretStore = keychain;
        dovecot = std::make_unique<DovecotServer>(certificates);
        SMTPTestServer::Options options;
        // The SMTP server accepts the same user and password as the IMAP server, so one correct
        // password passes both sign-ins.
        options.passwords = {{dovecot->user(), dovecot->password()}};
        smtp = std::make_unique<SMTPTestServer>(options, &certificates);
        SignInEnvironment env = SignInEnvironment::production(build);
        env.transports = MailTransports::trusting(certificates.caCertificate().string());
        signInEnvironment = env;
    }

    IMAPSetupView* open() {
        view = new IMAPSetupView(*model, SettingsCommands::forModel(*model, windows->opener()));
        // Deletion on close is what lets the tests detect a finished sign-in by the QPointer view
        // becoming null.
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->show();
        EXPECT_TRUE(waitExposed(*view, 5000));
        // Typed keys reach it on a real display too (Xvfb), not only offscreen.
        view->activateWindow();
        EXPECT_TRUE(waitActive(*view, 5000));
        return view;
    }
    // Indexes count in findChildren order, so fill() and the checks rely on the view creating its
    // line edits in the order listed below.
    QLineEdit* field(int index) const { return view->findChildren<QLineEdit*>().at(index); }
    // Select-all makes the typed text replace whatever the field held. The closing Tab moves focus
    // on, so the field finishes editing before the next one is typed.
    static void type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    // Fields: name, address, password, user name, IMAP host and port, SMTP
    // host and port.
    void fill(const std::string& password) {
        type(field(1), QString::fromStdString(dovecot->user()));
        type(field(2), QString::fromStdString(password));
        // The first tool button is clicked only while unchecked, so it ends checked whichever
        // state the view opened in; an unconditional click could toggle it off.
        if (!view->findChild<QToolButton*>()->isChecked()) {
            view->findChild<QToolButton*>()->click();
        }
        // Both servers listen on loopback, and the ports come from their TLS listeners.
        type(field(4), "127.0.0.1");
        type(field(5), QString::number(dovecot->tlsPort()));
        type(field(6), "127.0.0.1");
        type(field(7), QString::number(smtp->tlsPort()));
    }
    // An ASSERT inside this void helper returns only from the helper, so the calling test keeps
    // running after a disabled button fails the check.
    void signIn() {
        for (QPushButton* button : view->findChildren<QPushButton*>()) {
            if (button->text() == "Sign In") {
                ASSERT_TRUE(button->isEnabled());
                QTest::mouseClick(button, Qt::LeftButton);
            }
        }
    }

    TestCertificates certificates;
    std::shared_ptr<KeychainStore> keychain =
        std::make_shared<KeychainStore>(KeychainStore::credentialsService(""));
    std::unique_ptr<DovecotServer> dovecot;
    std::unique_ptr<SMTPTestServer> smtp;
    // QPointer clears itself when the view deletes itself on close.
    QPointer<IMAPSetupView> view;
};

TEST_F(IMAPSetupPeerTest, TheRightPasswordAddsTheAccount) {
    start();
    open();
    fill(dovecot->password());
    signIn();
    // Up to 30 seconds for the real IMAP and SMTP logins to finish and close the form.
    ASSERT_TRUE(waitUntil([&] { return view.isNull(); }, 30000));
    ASSERT_EQ(model->accounts().size(), 1u);
    const Account added = model->accounts().front();
    EXPECT_EQ(added.email, dovecot->user());
    EXPECT_EQ(added.server->imapPort, dovecot->tlsPort());
    // The account is also written to preferences, and decoding that data gives back exactly one
    // entry.
    EXPECT_EQ(AccountStore::decode(preferences->accountsData().toStdString()).size(), 1u);
    const auto stored = keychain->read(added.id);
    ASSERT_TRUE(stored && stored->asPassword());
    EXPECT_EQ(*stored->asPassword(), dovecot->password());
    ASSERT_TRUE(model->sidebarSelection());
    EXPECT_EQ(model->sidebarSelection()->accountID, added.id);
    EXPECT_EQ(model->sidebarSelection()->ref, MailboxRef::system(Mailbox::inbox));
}

TEST_F(IMAPSetupPeerTest, AWrongPasswordStoresNothingAndKeepsTheForm) {
    start();
    open();
    fill("not the password");
    signIn();
    QMessageBox* alert = qobject_cast<QMessageBox*>(waitForDialog(
        [](QDialog* dialog) { return dialog->windowTitle() == IMAPSetupView::alertTitle; }));
    ASSERT_NE(alert, nullptr);
    // The refusal text suggests an app-specific password. The failure message is streamed
    // alongside so a mismatch shows the actual text.
    EXPECT_NE(alert->informativeText().indexOf("app-specific password"), -1)
        << alert->informativeText().toStdString();
    EXPECT_TRUE(model->accounts().empty());
    EXPECT_TRUE(AccountStore::decode(preferences->accountsData().toStdString()).empty());
    // Dismissing the alert returns to the form with every typed value intact.
    ASSERT_TRUE(pressButton(*alert, QDialogButtonBox::RejectRole));
    EXPECT_EQ(field(1)->text().toStdString(), dovecot->user());
    EXPECT_EQ(field(2)->text(), "not the password");
    EXPECT_EQ(field(5)->text(), QString::number(dovecot->tlsPort()));
}

TEST_F(IMAPSetupPeerTest, RenewingAnAccountThatNeedsSignInUpdatesItsServers) {
    // Both stored ports are 1, so a successful renewal shows up as the IMAP port changing to the
    // server's TLS port.
    Account account(UUID::random(), ProviderKind::imap, dovecot->user(), std::nullopt,
                    ServerSettings{dovecot->user(), "127.0.0.1", 1, ConnectionSecurity::tls,
                                   "127.0.0.1", 1, ConnectionSecurity::tls});
    accounts.push_back(account);
    start();
    model->insertNeedsReauth(account.id);
    // Marking the account as needing sign-in and choosing it for setup before open() makes the
    // view open in renewal mode, as the title check confirms.
    model->setImapSetupAccountID(account.id);
    open();
    EXPECT_EQ(view->windowTitle(), IMAPSetupView::renewTitle);
    fill(dovecot->password());
    signIn();
    ASSERT_TRUE(waitUntil([&] { return view.isNull(); }, 30000));
    ASSERT_EQ(model->accounts().size(), 1u);
    EXPECT_EQ(model->accounts()[0].id, account.id);
    EXPECT_EQ(model->accounts()[0].server->imapPort, dovecot->tlsPort());
    // A successful renewal clears the needs-sign-in mark.
    EXPECT_FALSE(model->needsReauth().contains(account.id));
    const auto stored = keychain->read(account.id);
    ASSERT_TRUE(stored && stored->asPassword());
    EXPECT_EQ(*stored->asPassword(), dovecot->password());
}

TEST_F(IMAPSetupPeerTest, RenewingWhileOnlyTheOutgoingServerRefusesNamesIt) {
    // The password changed at the provider; its outgoing server still has
    // the old one.
    SMTPTestServer::Options options;
    options.passwords = {{dovecot->user(), "the old password"}};
    // Replacing the SMTP server made in SetUp before start() leaves IMAP accepting the new
    // password while SMTP accepts only the old one.
    smtp = std::make_unique<SMTPTestServer>(options, &certificates);
    Account account(UUID::random(), ProviderKind::imap, dovecot->user(), std::nullopt,
                    ServerSettings{dovecot->user(), "127.0.0.1", 1, ConnectionSecurity::tls,
                                   "127.0.0.1", 1, ConnectionSecurity::tls});
    accounts.push_back(account);
    start();
    model->insertNeedsReauth(account.id);
    model->setImapSetupAccountID(account.id);
    open();
    fill(dovecot->password());
    // Return signs in, from the keyboard.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QMessageBox* alert = qobject_cast<QMessageBox*>(waitForDialog(
        [](QDialog* dialog) { return dialog->windowTitle() == IMAPSetupView::alertTitle; }));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText().toStdString(),
              "Sign-in failed: The outgoing mail server 127.0.0.1 didn't accept the user name or "
              "password. Some providers (iCloud, Yahoo, Gmail) need an app-specific password.");
    // Screenshots are saved only when QP_SCREENSHOTS is set and not empty.
    if (const QString shots = qEnvironmentVariable("QP_SCREENSHOTS"); !shots.isEmpty()) {
        view->grab().save(shots + "/renew-outgoing-refused-form.png");
        alert->grab().save(shots + "/renew-outgoing-refused-alert.png");
        QGuiApplication::primaryScreen()->grabWindow(0).save(shots +
                                                             "/renew-outgoing-refused-screen.png");
    }
    // Nothing was stored, and the form keeps what was typed.
    EXPECT_FALSE(keychain->read(account.id));
    EXPECT_TRUE(model->needsReauth().contains(account.id));
    // The port still being 1 shows the servers were not updated after the refusal.
    EXPECT_EQ(model->accounts()[0].server->imapPort, 1);
    // The alert may be deleted on Escape, so it is watched through a QPointer. The wait accepts
    // either deletion or hiding.
    QPointer<QMessageBox> shown = alert;
    QTest::keyClick(alert, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown.isNull() || !shown->isVisible(); }, 5000));
    EXPECT_FALSE(view.isNull());
    EXPECT_EQ(field(2)->text().toStdString(), dovecot->password());
    EXPECT_EQ(field(7)->text(), QString::number(smtp->tlsPort()));
}

} // namespace
} // namespace qp::test
