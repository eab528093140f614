// The finished app used as a user would, against real peers on loopback: an
// account added through the real setup form, pages walked while a second
// client expunges, a reply sent with an attachment from the real file
// dialog. Whole-screen pictures are kept for eyes (QP_WALK_DIR, else the
// build's screenshot folder).
#include "ComposeWindows.hpp"
#include "DovecotWindowServices.hpp"
#include "WindowTyping.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/reader/ReaderView.hpp"
#include "app/settings/IMAPSetupView.hpp"
#include "app/shell/QuitGuard.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/WelcomeView.hpp"
#include "net/MailTransports.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>
#include <fstream>
#include <gtest/gtest.h>
#include <set>

namespace qp::test {
namespace {

// An empty QP_WALK_DIR counts as unset, so the pictures then go to the screenshot folder fixed at
// build time.
QString walkDir() {
    const QString dir = qEnvironmentVariable("QP_WALK_DIR");
    return dir.isEmpty() ? QStringLiteral(QP_SCREENSHOT_DIR) : dir;
}

// Pending events are handled and the loop runs 300 ms more before the grab, so that repaints and
// window moves reach the screen. Window id 0 grabs the whole primary screen, not one window. The
// folder is made on each call, and a failed save is only an EXPECT, so the walk goes on.
void shootScreen(const QString& name) {
    QApplication::processEvents();
    runFor(300);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    QDir().mkpath(walkDir());
    EXPECT_TRUE(picture.save(walkDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Expunges the messages with the given subjects in INBOX through a second
// IMAP session (imaplib over TLS), as another mail program would.
void expungeElsewhere(const DovecotServer& server, const TestCertificates& certificates,
                      const std::vector<std::string>& subjects) {
    // The Python program reads its inputs by position: argv[1] the CA file, argv[2] the TLS port,
    // argv[3] and argv[4] the login, argv[5:] the subjects. Each subject is quoted so that "Walk
    // 58", space included, is one SEARCH key. Every UID found gets \Deleted, and a single EXPUNGE
    // at the end removes them all together. The four backslashes in the C++ text become two in the
    // Python source, which Python reads as one.
    std::string script = "import imaplib, ssl, sys\n"
                         "ctx = ssl.create_default_context(cafile=sys.argv[1])\n"
                         "m = imaplib.IMAP4_SSL('127.0.0.1', int(sys.argv[2]), ssl_context=ctx)\n"
                         "m.login(sys.argv[3], sys.argv[4])\n"
                         "m.select('INBOX')\n"
                         "for s in sys.argv[5:]:\n"
                         "    typ, data = m.uid('SEARCH', 'SUBJECT', '\"' + s + '\"')\n"
                         "    for uid in data[0].split():\n"
                         "        m.uid('STORE', uid, '+FLAGS', '(\\\\Deleted)')\n"
                         "m.expunge()\n"
                         "m.logout()\n";
    // With "-c" Python runs the next argument as its program and sets sys.argv[0] to "-c", so the
    // CA path that follows becomes sys.argv[1], matching the script.
    QStringList arguments{QStringLiteral("-c"),
                          QString::fromStdString(script),
                          QString::fromStdString(certificates.caCertificate().string()),
                          QString::number(server.tlsPort()),
                          QString::fromStdString(server.user()),
                          QString::fromStdString(server.password())};
    // The subjects come after the password, so the script finds them in argv[5:], and an empty
    // list expunges nothing.
    for (const std::string& subject : subjects) {
        arguments << QString::fromStdString(subject);
    }
    // A failed ASSERT in this void helper returns from the helper only; the test is marked failed
    // but its body goes on.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), arguments);
    ASSERT_TRUE(python.waitForFinished(30000));
    // Python's stderr is printed only when the exit code is not 0, which is where imaplib reports
    // a failed login or TLS error.
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// Two digits keep every subject the same length, so an IMAP SUBJECT search, which matches
// substrings, for "Walk 12" finds only Walk 12. The 16-byte buffer holds "Walk " plus the numbers
// used here.
std::string subjectOf(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "Walk %02d", i);
    return text;
}

// Xvfb has no window manager to hand the focus back to a window once the
// one over it goes: the test does what the desktop would.
void backTo(QWidget& window) {
    // The test waits up to one second for the window to become active by itself and forces
    // activation only after that, so a desktop that does hand the focus back is left to do it.
    if (!waitUntil([&] { return window.isActiveWindow(); }, 1000)) {
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    }
}

// One Dovecot for IMAP and a local SMTP server; the account is created through the setup form and
// never written into the preferences directly.
TEST(UserWalk, AddAccountPageWhileAnotherClientExpungesReplyWithAttachment) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    SMTPTestServer::Options smtpOptions;
    // The SMTP server accepts Dovecot's user and password, so the single login typed into the form
    // works for both sending and reading.
    smtpOptions.passwords = {{server.user(), server.password()}};
    SMTPTestServer smtp(smtpOptions, &certificates);
    // 60 messages, Walk 60 newest.
    for (int i = 1; i <= 60; ++i) {
        // Hour 10 + i/60 and minute i%60 make the dates rise with i: Walk 59 is 10:59 and Walk 60
        // is 11:00, so Walk 60 sorts newest.
        server.save("INBOX", "From: Ana <ana@example.test>\r\nTo: alice@example.test\r\nSubject: " +
                                 subjectOf(i) + "\r\nDate: Mon, 14 Dec 2026 " +
                                 std::to_string(10 + i / 60) + ":" + (i % 60 < 10 ? "0" : "") +
                                 std::to_string(i % 60) + ":00 +0000\r\nMessage-ID: <w" +
                                 std::to_string(i) + "@example.test>\r\n\r\nBody of message " +
                                 std::to_string(i) + ".\r\n");
    }
    TempDir folder;
    const BuildSettings build{"org.quillpost.WalkTest", "", "", ""};
    AppModel::Services services;
    // The preferences live in the temporary folder, so each run starts with no account and the
    // welcome screen shows.
    services.preferences = std::make_shared<Preferences>(
        QString::fromStdString((folder.path() / "settings.ini").string()));
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
    services.build = build;
    // Credentials go to a keychain service derived from the build's app id.
    services.secrets =
        std::make_shared<KeychainStore>(KeychainStore::credentialsService(build.appID));
    // The providers and, below, the sign-in transports are both given the test CA, because Dovecot
    // and the SMTP server present certificates signed by it.
    services.providers =
        std::make_shared<DovecotProviderFactory>(certificates.caCertificate().string());
    services.cacheRoot = folder.path() / "cache";
    SignInEnvironment environment = SignInEnvironment::production(build);
    environment.transports = MailTransports::trusting(certificates.caCertificate().string());
    services.signInEnvironment = environment;
    // The services are moved into the app, so the local is not used after this line.
    QuillpostApp app(std::move(services));
    AppModel& model = app.model();
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    shootScreen(QStringLiteral("01-welcome"));

    // 1. The IMAP button of the welcome screen, the form by keyboard.
    WelcomeView* welcome = window->content()->welcome();
    ASSERT_NE(welcome, nullptr);
    // The button gets focus and Space presses it, the same way a keyboard user would open the
    // form.
    welcome->imapButton()->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Space);
    IMAPSetupView* setup = nullptr;
    // The scan takes the last visible IMAPSetupView among the top-level widgets and waits until it
    // is also active, because the typing below goes to the active window.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<IMAPSetupView*>(top); found && found->isVisible()) {
                setup = found;
            }
        }
        return setup && setup->isActiveWindow();
    }));
    // The form deletes itself once the account is added; the QPointer turns null then, which is
    // the signal the wait relies on.
    QPointer<IMAPSetupView> setupAlive(setup);
    auto fields = setup->findChildren<QLineEdit*>();
    // Fields are addressed by their position in findChildren order. selectAll makes the typed text
    // replace whatever the form filled in; indices 0 and 3 keep their own content.
    const auto fill = [&](int index, const QString& text) {
        fields.at(index)->setFocus(Qt::TabFocusReason);
        fields.at(index)->selectAll();
        typeText(text);
    };
    fill(1, QString::fromStdString(server.user()));
    fill(2, QString::fromStdString(server.password()));
    // The button is clicked only when it is unchecked, because a second click would uncheck it
    // again; fields 4 to 7 are filled after it.
    if (!setup->findChild<QToolButton*>()->isChecked()) {
        setup->findChild<QToolButton*>()->click();
    }
    fill(4, QStringLiteral("127.0.0.1"));
    fill(5, QString::number(server.tlsPort()));
    fill(6, QStringLiteral("127.0.0.1"));
    fill(7, QString::number(smtp.tlsPort()));
    shootScreen(QStringLiteral("02-setup-filled"));
    // Return submits the form; the form closing, the single account and the 25 of 60 rows are then
    // checked in that order.
    type(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return setupAlive.isNull(); }, 30000));
    ASSERT_EQ(model.accounts().size(), 1U);
    ASSERT_TRUE(
        waitUntil([&] { return model.messages().size() == 25 && !model.isLoading(); }, 30000))
        << server.log();
    ASSERT_TRUE(waitUntil([&] { return model.labels().size() == 1; }, 30000));
    shootScreen(QStringLiteral("03-first-page"));
    // Rows run newest first, so the first page holds Walk 60 down to Walk 36.
    EXPECT_EQ(model.total(), std::optional<std::int64_t>(60));
    EXPECT_EQ(model.messages().front().subject, subjectOf(60));

    DetailPane& detail = *window->content()->detail();
    auto* list = qobject_cast<MessageTableView*>(detail.messageTable());
    ASSERT_NE(list, nullptr);
    // The subjects in the model's order, the order the rows are shown in.
    const auto rowsShown = [&] {
        std::vector<std::string> subjects;
        for (const MessageSummary& message : model.messages()) {
            subjects.push_back(message.subject);
        }
        return subjects;
    };
    // Each check holds for any page: no subject twice, none blank, and the view has exactly as
    // many rows as the model.
    const auto expectSane = [&](const char* where) {
        const auto rows = rowsShown();
        std::set<std::string> distinct(rows.begin(), rows.end());
        EXPECT_EQ(distinct.size(), rows.size()) << where << ": duplicate rows";
        for (const std::string& subject : rows) {
            EXPECT_FALSE(subject.empty()) << where << ": blank row";
        }
        EXPECT_EQ(list->tableModel()->rowIDs().size(), rows.size()) << where;
    };
    expectSane("page 1");

    // 2. Page down, another client expunges on page 1 and on page 2, page on.
    // Xvfb has no window manager to hand the focus back once the form is gone.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    // The table gets focus so that the Ctrl+Alt+] shortcut is typed into the list, as a user's
    // keys would be.
    list->table()->setFocus(Qt::TabFocusReason);
    type(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return model.pageIndex() == 1 && !model.isLoading(); }, 30000));
    ASSERT_EQ(model.messages().size(), 25U);
    // Page 1 held Walk 60 to Walk 36, so page 2 starts at Walk 35 and ends at Walk 11.
    EXPECT_EQ(model.messages().front().subject, subjectOf(35));
    shootScreen(QStringLiteral("04-page-2"));
    expectSane("page 2");

    // Walk 58 sits on page 1, and Walk 30 and Walk 12 sit on the page just shown; the app is not
    // told of the expunge before the next page is read.
    expungeElsewhere(server, certificates, {subjectOf(58), subjectOf(30), subjectOf(12)});
    type(Qt::Key_BracketRight, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return model.pageIndex() == 2 && !model.isLoading(); }, 30000));
    shootScreen(QStringLiteral("05-page-3-after-expunge"));
    expectSane("page 3");
    // 60 messages minus the 3 expunged leaves 57.
    EXPECT_EQ(model.total(), std::optional<std::int64_t>(57));
    // Page 3 goes on right below the last row page 2 showed (Walk 11), though
    // two rows above it went: Walk 10 down to Walk 01, none of them skipped.
    EXPECT_EQ(model.messages().size(), 10U);
    // A page start counted by position would go wrong here. After the expunge the 57 left run 60,
    // 59, 57 down to 31, 29 down to 13, 11 down to 01, so row 50 is Walk 07, and Walk 10, 09 and
    // 08 would be skipped.
    EXPECT_EQ(model.messages().front().subject, subjectOf(10));
    EXPECT_FALSE(model.hasNextPage());
    // Going back reads page 2 again from the server, so it is full at 25 rows without the expunged
    // subjects.
    type(Qt::Key_BracketLeft, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return model.pageIndex() == 1 && !model.isLoading(); }, 30000));
    shootScreen(QStringLiteral("06-page-2-again"));
    expectSane("page 2 again");
    EXPECT_EQ(model.messages().size(), 25U);
    for (const std::string& subject : rowsShown()) {
        EXPECT_NE(subject, subjectOf(30));
        EXPECT_NE(subject, subjectOf(12));
    }
    // Ctrl+Alt+Home jumps to the first page, and Walk 58 must have left it too.
    type(Qt::Key_Home, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(waitUntil([&] { return model.pageIndex() == 0 && !model.isLoading(); }, 30000));
    expectSane("page 1 again");
    for (const std::string& subject : rowsShown()) {
        EXPECT_NE(subject, subjectOf(58));
    }

    // 3. Reply and type at once, attach with the real file dialog, send.
    const std::filesystem::path attachment = folder.path() / "notes.txt";
    std::ofstream(attachment) << "Notes for the walk.\n";
    list->table()->setFocus(Qt::TabFocusReason);
    // Page 1 now reads Walk 60, 59, 57, so row 2 is Walk 57, the subject the sent reply must
    // carry.
    model.setSelection({list->tableModel()->rowIDs()[2]});
    // The text is typed straight after Ctrl+R, before the compose window exists, and must still
    // land at the top of the reply body.
    type(Qt::Key_R, Qt::ControlModifier);
    typeText(QStringLiteral("Thanks Ana"));
    ASSERT_TRUE(waitUntil([&] { return app.windows().composeWindowCount() == 1; }, 30000));
    QWidget* compose = shownComposeWindow();
    ASSERT_NE(compose, nullptr);
    auto* editor = compose->findChild<ComposeTextEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(waitUntil([&] { return editor->toPlainText().startsWith("Thanks Ana"); }))
        << editor->toPlainText().left(80).toStdString();
    ASSERT_TRUE(waitUntil([&] { return compose->isActiveWindow(); }));
    shootScreen(QStringLiteral("07-reply-typed"));
    // The file dialog is a child of the compose window, which is why it is found with findChild
    // and why its closing is seen as that child being gone.
    type(Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QFileDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = compose->findChild<QFileDialog*>();
        return dialog && dialog->isVisible() && dialog->isActiveWindow();
    }));
    typeText(QString::fromStdString(attachment.string()));
    shootScreen(QStringLiteral("08-file-dialog"));
    // The first Return takes the completer's suggestion, the second opens.
    type(Qt::Key_Return);
    // The second Return is typed only if the dialog is still open after one second, so a dialog
    // that opens the file on the first Return is not sent a stray key.
    if (!waitUntil([&] { return compose->findChild<QFileDialog*>() == nullptr; }, 1000)) {
        type(Qt::Key_Return);
    }
    ASSERT_TRUE(waitUntil([&] { return compose->findChild<QFileDialog*>() == nullptr; }));
    // Xvfb has no window manager to hand the focus back.
    if (!waitUntil([&] { return compose->isActiveWindow(); }, 2000)) {
        // Typing into the compose window again needs it active, as the Ctrl+Shift+D below does.
        compose->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return compose->isActiveWindow(); }));
    }
    shootScreen(QStringLiteral("09-attached"));
    // The window may be deleted once the message goes, so the QPointer is taken before the send.
    QPointer<QWidget> composeAlive(compose);
    type(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    // The send is checked on the SMTP side first; the copy in Sent on the IMAP side comes after.
    ASSERT_TRUE(smtp.waitForMessages(1, std::chrono::seconds(30)));
    ASSERT_TRUE(
        waitUntil([&] { return composeAlive.isNull() || !composeAlive->isVisible(); }, 30000));
    // The raw message data as the SMTP server received it, headers included, so the subject and
    // the attachment name can be found in it as plain text.
    const std::string sent = smtp.messages().front().data;
    // The text part goes out in base64: "Thanks Ana" first.
    EXPECT_NE(sent.find("VGhhbmtzIEFuYQ"), std::string::npos) << sent;
    EXPECT_NE(sent.find("notes.txt"), std::string::npos);
    EXPECT_NE(sent.find("Subject: Re: " + subjectOf(57)), std::string::npos) << sent.substr(0, 600);
    // Besides sending, a copy must appear in the Sent mailbox on Dovecot.
    ASSERT_TRUE(waitUntil([&] { return server.uids("Sent").size() == 1; }, 30000));
    shootScreen(QStringLiteral("10-after-send"));
    // The background work must end before the app and the servers are destroyed at the end of
    // scope.
    EXPECT_TRUE(waitUntil([&] { return model.runningTasks() == 0 && !model.isLoading(); }, 30000));
}

// Two accounts behind gates on one Dovecot and a third straight to it: one
// server stops answering, one refuses, the third keeps working; a changed
// draft is closed; Ctrl+Q with a change queued behind the silent server.
TEST(UserWalk, SilentAndRefusingServersThenQuitWithAChangeQueued) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    for (int i = 1; i <= 30; ++i) {
        server.save("INBOX",
                    "From: Ana <ana@example.test>\r\nTo: alice@example.test\r\nSubject: " +
                        subjectOf(i) + "\r\nDate: Mon, 14 Dec 2026 10:" + (i < 10 ? "0" : "") +
                        std::to_string(i) + ":00 +0000\r\nMessage-ID: <g" + std::to_string(i) +
                        "@example.test>\r\n\r\nBody of message " + std::to_string(i) + ".\r\n");
    }
    // Both proxies forward to the same Dovecot port until they are switched, so the two gated
    // accounts see the same mailbox as the direct one.
    LoopbackProxy silent(server.tlsPort());
    LoopbackProxy refusing(server.tlsPort());
    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
    // servicesFor stores one account that reaches Dovecot directly; the other two are copied from
    // it.
    const Account direct =
        AccountStore::decode(services.preferences->accountsData().toStdString()).front();
    std::vector<Account> accounts{direct};
    // Each copy gets a new random id, a nickname and the port of its own proxy. The password is
    // written under the new id, since the secrets are stored per account id.
    const auto behind = [&](const LoopbackProxy& gate, const std::string& nickname) {
        Account account = direct;
        account.id = UUID::random();
        account.nickname = nickname;
        account.server->imapPort = gate.port();
        services.secrets->write(Credential::password(server.password()), account.id);
        accounts.push_back(account);
        return account;
    };
    const Account silentAccount = behind(silent, "Silent");
    const Account refusingAccount = behind(refusing, "Refusing");
    services.preferences->setAccountsData(
        QByteArray::fromStdString(AccountStore::encode(accounts)));
    QuillpostApp app(std::move(services));
    AppModel& model = app.model();
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    // The first 25 of the 30 messages of the account shown first.
    ASSERT_TRUE(
        waitUntil([&] { return model.messages().size() == 25 && !model.isLoading(); }, 30000))
        << server.log();
    DetailPane& detail = *window->content()->detail();
    auto* list = qobject_cast<MessageTableView*>(detail.messageTable());
    ASSERT_NE(list, nullptr);
    const auto inboxOf = [](const Account& account) {
        return SidebarItem{account.id, MailboxRef::system(Mailbox::inbox)};
    };
    // A load counts as done only when this account's inbox is the selected item, loading has
    // stopped and 25 rows are present, so rows left from another account do not satisfy it.
    const auto loaded = [&](const Account& account) {
        return waitUntil(
            [&] {
                return model.sidebarSelection() == inboxOf(account) && !model.isLoading() &&
                       model.messages().size() == 25;
            },
            30000);
    };
    // Each gated account read once while its server answers, one message
    // opened so that its text is stored.
    const auto readOnce = [&](const Account& account) {
        // Opening a message with Return while the server answers stores its body, which step 5
        // reads back while the server refuses.
        model.select(inboxOf(account));
        ASSERT_TRUE(loaded(account));
        list->table()->setFocus(Qt::TabFocusReason);
        model.setSelection({list->tableModel()->rowIDs()[1]});
        type(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return detail.reader() != nullptr; }));
        auto* reader = qobject_cast<ReaderView*>(detail.reader());
        ASSERT_NE(reader, nullptr);
        ASSERT_TRUE(waitUntil([&] { return reader->area() == ReaderView::Area::body; }, 30000));
        type(Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return model.path().empty(); }));
    };
    readOnce(silentAccount);
    readOnce(refusingAccount);
    shootScreen(QStringLiteral("11-three-accounts"));

    // 4. The silent server: the stored page within about two seconds, the
    // note in the sidebar, the other account at once.
    silent.set(LoopbackProxy::Mode::hang);
    // Selecting the direct account first makes the next select a real switch to the silent one.
    model.select(inboxOf(direct));
    ASSERT_TRUE(loaded(direct));
    QElapsedTimer since;
    since.start();
    model.select(inboxOf(silentAccount));
    // Only the row count is awaited, with the clock started before the select; the elapsed time is
    // then checked against 3.5 s.
    ASSERT_TRUE(waitUntil([&] { return model.messages().size() == 25; }, 10000));
    EXPECT_LT(since.elapsed(), 3500);
    EXPECT_TRUE(waitUntil([&] { return model.isWaitingForServer(silentAccount.id); }));
    shootScreen(QStringLiteral("12-silent-server-stored-page"));
    model.select(inboxOf(direct));
    since.restart();
    ASSERT_TRUE(loaded(direct));
    // The direct account gets at most 5 s to load while the silent server still holds a
    // connection.
    EXPECT_LT(since.elapsed(), 5000) << "an account kept waiting by another's silent server";
    shootScreen(QStringLiteral("13-other-account-while-silent"));

    // 5. The refusing server: the offline note, stored mail readable.
    refusing.set(LoopbackProxy::Mode::refuse);
    model.select(inboxOf(refusingAccount));
    ASSERT_TRUE(waitUntil([&] { return model.messages().size() == 25; }, 30000));
    EXPECT_TRUE(
        waitUntil([&] { return model.accountErrors().contains(refusingAccount.id); }, 30000));
    shootScreen(QStringLiteral("14-refusing-server-offline-note"));
    // The first failure of an unreachable server is also told once in the
    // alert; Return takes it away.
    QMessageBox* alert = nullptr;
    // The alert is optional: if no modal box shows within 2 s the step is skipped, and only a
    // shown one is dismissed.
    if (waitUntil(
            [&] {
                alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return alert != nullptr;
            },
            2000)) {
        // Return presses the alert's default button; afterwards backTo returns the focus to the
        // main window.
        type(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
        backTo(*window);
    }
    list->table()->setFocus(Qt::TabFocusReason);
    model.setSelection({list->tableModel()->rowIDs()[1]});
    type(Qt::Key_Return);
    // On failure the active window's title and the focused widget's class are printed, showing
    // where the Return went.
    ASSERT_TRUE(waitUntil([&] { return detail.reader() != nullptr; }))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString()
                                         : "no active window")
        << " focus "
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                        : "none");
    auto* reader = qobject_cast<ReaderView*>(detail.reader());
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(waitUntil([&] { return reader->area() == ReaderView::Area::body; }, 30000));
    // A short pause so the body is painted before the picture is taken.
    runFor(500);
    shootScreen(QStringLiteral("15-refusing-server-stored-message"));
    type(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return model.path().empty(); }));

    // 7. A changed draft closed with Ctrl+W: the question; Cancel keeps it,
    // Don't Save closes it.
    model.select(inboxOf(direct));
    ASSERT_TRUE(loaded(direct));
    list->table()->setFocus(Qt::TabFocusReason);
    // The table has focus so that Ctrl+N reaches the main window's shortcut.
    type(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return app.windows().composeWindowCount() == 1; }, 30000));
    QWidget* compose = shownComposeWindow();
    ASSERT_NE(compose, nullptr);
    ASSERT_TRUE(waitUntil([&] { return compose->isActiveWindow(); }));
    auto* editor = compose->findChild<ComposeTextEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setFocus(Qt::TabFocusReason);
    typeText(QStringLiteral("Half a thought"));
    // Ctrl+W on a changed draft must ask first; the question box is a child of the compose window.
    type(Qt::Key_W, Qt::ControlModifier);
    QMessageBox* ask = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ask = compose->findChild<QMessageBox*>();
        return ask && ask->isVisible();
    }));
    shootScreen(QStringLiteral("16-close-changed-draft"));
    // Escape answers the question as Cancel: the box goes away while the window and the typed text
    // stay.
    type(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        return compose->findChild<QMessageBox*>() == nullptr ||
               !compose->findChild<QMessageBox*>()->isVisible();
    }));
    EXPECT_TRUE(compose->isVisible());
    EXPECT_TRUE(editor->toPlainText().startsWith("Half a thought"));
    QPointer<QWidget> composeAlive(compose);
    compose->close();
    ASSERT_TRUE(waitUntil([&] {
        ask = composeAlive ? composeAlive->findChild<QMessageBox*>() : nullptr;
        return ask && ask->isVisible();
    }));
    // Every button with the destructive role is clicked, and that answer closes the draft without
    // saving it.
    for (QAbstractButton* button : ask->buttons()) {
        if (ask->buttonRole(button) == QMessageBox::DestructiveRole) {
            button->click();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return composeAlive.isNull() || !composeAlive->isVisible(); }));

    // 6. A change queued behind the silent server, then Ctrl+Q: the
    // question; Wait keeps everything until the change has gone, then the
    // app quits; Quit Anyway closes promptly.
    model.select(inboxOf(silentAccount));
    ASSERT_TRUE(waitUntil([&] { return model.messages().size() == 25; }, 10000));
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    list->table()->setFocus(Qt::TabFocusReason);
    // Saved in order, Walk i is the i-th message, and the rows run 30, 29, 28, 27, so row 3 is
    // Walk 27, the UID 27 checked on the server below.
    model.setSelection({list->tableModel()->rowIDs()[3]});
    type(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    // The star shows at once in the list, though the silent server has not taken it yet.
    EXPECT_TRUE(waitUntil([&] { return model.messages()[3].isStarred; }));
    type(Qt::Key_Q, Qt::ControlModifier);
    // Because the star is still queued, Ctrl+Q asks instead of quitting.
    ASSERT_TRUE(waitUntil([&] { return app.quitGuard().question() != nullptr; }, 10000));
    QMessageBox* question = app.quitGuard().question();
    ASSERT_TRUE(waitUntil([&] { return question->isVisible() && question->isActiveWindow(); }));
    shootScreen(QStringLiteral("17-quit-question"));
    type(Qt::Key_Return); // Wait is the default
    // Answering Wait closes the question only; the main window stays visible until the queued
    // change has gone.
    ASSERT_TRUE(waitUntil([&] { return app.quitGuard().question() == nullptr; }));
    EXPECT_TRUE(window->isVisible());
    backTo(*window);

    // The server answers again: the change waited for reaches it, the quit
    // asked for happens, the note goes. Started again (a second start shows
    // the main window), then silent once more with another change queued.
    QPointer<QWidget> waited(window);
    silent.set(LoopbackProxy::Mode::forward);
    EXPECT_TRUE(waitUntil(
        [&] { return server.flags("INBOX", 27).find("\\Flagged") != std::string::npos; }, 30000))
        << server.flags("INBOX", 27);
    // The quit asked for before runs by itself once the change has gone, with no second Ctrl+Q.
    EXPECT_TRUE(waitUntil([&] { return waited.isNull() || !waited->isVisible(); }, 30000))
        << "the change went: the quit follows";
    // The app object still lives, so the main window is shown again and both window and list are
    // fetched anew, since the old pointers may be dead.
    window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    list = qobject_cast<MessageTableView*>(window->content()->detail()->messageTable());
    ASSERT_NE(list, nullptr);
    backTo(*window);
    list->table()->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(waitUntil([&] { return !model.isWaitingForServer(silentAccount.id); }, 30000));
    // The server applies the change a moment before its answer comes back.
    EXPECT_TRUE(waitUntil([&] { return !app.quitGuard().pending(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return !model.isLoading(); }, 30000));
    // The page read before the star reached the server does not take it off.
    EXPECT_TRUE(model.messages()[3].isStarred);
    shootScreen(QStringLiteral("18-silent-server-back"));
    silent.set(LoopbackProxy::Mode::hang);
    // Row 4 is Walk 26 by the same count; the star is queued again behind the silent server.
    model.setSelection({list->tableModel()->rowIDs()[4]});
    type(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(waitUntil([&] { return model.messages()[4].isStarred; }));
    type(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return app.quitGuard().question() != nullptr; }, 10000));
    question = app.quitGuard().question();
    QAbstractButton* quitAnyway = nullptr;
    // Of the question's buttons, the last whose text contains "Quit" is taken.
    for (QAbstractButton* button : question->buttons()) {
        if (button->text().contains(QStringLiteral("Quit"))) {
            quitAnyway = button;
        }
    }
    ASSERT_NE(quitAnyway, nullptr);
    QPointer<QWidget> mainAlive(window);
    since.restart();
    quitAnyway->click();
    // The window may go within 5 s, but the time since the click must stay under 2 s, though the
    // change is still queued.
    EXPECT_TRUE(waitUntil([&] { return mainAlive.isNull() || !mainAlive->isVisible(); }, 5000));
    EXPECT_LT(since.elapsed(), 2000);
}

} // namespace
} // namespace qp::test
