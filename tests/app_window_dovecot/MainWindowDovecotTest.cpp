/*
 * Each test starts a real Dovecot with test certificates, saves raw messages into it, builds the
 * app's services over a temporary folder with servicesFor and shows the real MainWindow of a
 * QuillpostApp. Checks poll the shared app model (messages, loading, running tasks, errors) or the
 * sidebar rows with waitUntil, and each test ends by waiting until no task runs and nothing loads.
 * The send test also routes IMAP through a LoopbackProxy it can silence and reopen, and sends
 * through an SMTP test server, by rewriting the stored account's ports before the app is built.
 */
#include "DovecotWindowServices.hpp"
#include "app/model/Preferences.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/settings/AccountsSettingsView.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarView.hpp"
#include "model/AccountStore.hpp"
#include "storage/KeychainStore.hpp"
#include "support/DovecotProviderFactory.hpp"
#include "support/DovecotServer.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"
#include "support/ScreenshotCheck.hpp"
#include "support/TempDir.hpp"
#include "support/TestCertificates.hpp"
#include "support/WindowWait.hpp"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

std::string message(int index) {
    return "From: Sender <sender@example.test>\r\nTo: alice@example.test\r\nSubject: Message " +
           std::to_string(index) + "\r\nDate: Mon, 14 Dec 2026 10:00:00 +0000\r\nMessage-ID: <w" +
           std::to_string(index) + "@example.test>\r\n\r\nBody.\r\n";
}

// The whole screen, so that a dialog shows over its window.
void shootScreen(const QString& name) {
    // Events are processed and 300 ms pass so that a dialog just opened is painted before the
    // grab; grabWindow(0) takes the whole screen, not one window.
    QApplication::processEvents();
    runFor(300);
    const QString dir = QStringLiteral(QP_SCREENSHOT_DIR);
    // The picture folder is made if it does not exist yet, so the save can succeed on a fresh
    // build.
    QDir().mkpath(dir);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(dir + QLatin1Char('/') + name +
                                                                     QStringLiteral(".png")));
}

TEST(MainWindowDovecot, TheWindowRefreshesAndInboxShowsTheServersUnreadCount) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    for (int i = 1; i <= 3; ++i) {
        server.save("INBOX", message(i));
    }
    // Only UID 1 is marked seen, leaving two of the three unread: the badge the test waits for is
    // 2.
    server.addFlags("INBOX", 1, "\\Seen");

    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    QuillpostApp app(std::move(services));
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    SidebarModel& rows = *window->content()->sidebar()->rows();
    ASSERT_EQ(rows.rowCount(), 1);
    // The sidebar has a single top-level row, and the inbox is the first child under it.
    const QModelIndex inbox = rows.index(0, 0, rows.index(0, 0));
    ASSERT_EQ(inbox.data().toString(), QStringLiteral("Inbox"));
    // The first refresh reaches Dovecot: two of the three are unread.
    EXPECT_TRUE(
        waitUntil([&] { return inbox.data(SidebarModel::BadgeRole).toLongLong() == 2; }, 30000))
        << server.log();
    EXPECT_TRUE(app.model().needsReauth().empty());
    EXPECT_FALSE(app.model().errorMessage()) << *app.model().errorMessage();

    // The refresh preference is changed only after the first refresh has been seen; the wait that
    // follows makes sure whatever the started loop runs has settled before the app is destroyed.
    app.model().preferences().setValue(QStringLiteral("refreshMinutes"), 0);
    app.model().startRefreshLoop();
    EXPECT_TRUE(waitUntil(
        [&] { return app.model().runningTasks() == 0 && !app.model().isLoading(); }, 30000));
}

// The real window over a real Dovecot, a message selected, at the standard
// and a large text size: the pictures are kept for eyes.
TEST(MainWindowDovecot, ScreenshotsWithASelectedMessage) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    for (int i = 1; i <= 6; ++i) {
        server.save("INBOX", message(i));
    }
    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    // Set on the services before the app is built, so the app starts with this value.
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);

    QuillpostApp app(std::move(services));
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitExposed(*window, 5000));
    ASSERT_TRUE(waitUntil([&] { return app.model().messages().size() == 6; }, 30000))
        << server.log();
    // Selects the second message by its id, so the screenshots show a selected row.
    app.model().setSelection({app.model().messages()[1].id});
    // The same window is shot once per text size; QString::arg on 13.0 and 20.0 gives the names
    // main-selected-13 and main-selected-20.
    for (double size : {13.0, 20.0}) {
        app.model().preferences().setValue(QStringLiteral("textSize"), size);
        shootWindow(*window, QStringLiteral("main-selected-%1").arg(size),
                    QStringLiteral(QP_SCREENSHOT_DIR));
    }
    EXPECT_FALSE(app.model().errorMessage());
    EXPECT_TRUE(waitUntil(
        [&] { return app.model().runningTasks() == 0 && !app.model().isLoading(); }, 30000));
}

TEST(MainWindowDovecot, AFolderUnderAParentThatCannotBeSelectedNeverSitsUnderANeighbour) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    // Only the child is made: the server lists its parent as one that
    // cannot be selected.
    server.createMailbox(server.prefix() + "Projects" + server.separator() + "Falcon");
    server.createMailbox(server.prefix() + "Trash");
    TempDir folder;
    QuillpostApp app(servicesFor(server, certificates, folder));
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    SidebarModel& rows = *window->content()->sidebar()->rows();
    const QModelIndex section = rows.index(0, 0);
    // Returns an invalid index while no row of the first section ends with "Falcon", which lets
    // waitUntil poll until the server's listing arrives.
    const auto falcon = [&]() -> QModelIndex {
        for (int row = 0; row < rows.rowCount(section); ++row) {
            if (rows.index(row, 0, section).data().toString().endsWith(QStringLiteral("Falcon"))) {
                return rows.index(row, 0, section);
            }
        }
        return {};
    };
    ASSERT_TRUE(waitUntil([&] { return falcon().isValid(); }, 30000)) << server.log();
    const QModelIndex child = falcon();
    const MailLabel* label = rows.labelAt(child);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->path, "Projects/Falcon");
    const int depth = child.data(SidebarModel::DepthRole).toInt();
    // Two layouts pass: a flat row at depth 0 showing the whole path, or a nested row whose row
    // directly above is labelled with the path "Projects".
    if (depth == 0) {
        EXPECT_EQ(child.data().toString(), QStringLiteral("Projects/Falcon"));
    } else {
        // Under a row of its real parent, never under Trash.
        const QModelIndex above = rows.index(child.row() - 1, 0, section);
        ASSERT_NE(rows.labelAt(above), nullptr) << above.data().toString().toStdString();
        EXPECT_EQ(rows.labelAt(above)->path, "Projects");
    }
    // The child itself must stay selectable, even though its parent cannot be selected.
    EXPECT_TRUE(rows.flags(child) & Qt::ItemIsSelectable);
    EXPECT_TRUE(waitUntil(
        [&] { return app.model().runningTasks() == 0 && !app.model().isLoading(); }, 30000));
}

// A message sent while the account's IMAP server accepts and never answers:
// as the send returns, the real window says so in an information notice
// ("Message Sent"), and the real question that removes the account names
// the sent message whose Sent copy still waits. Pictures kept for eyes.
TEST(MainWindowDovecot, AWaitingSentCopyIsToldAndNamedByTheRemovalQuestion) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    server.save("INBOX", message(1));
    SMTPTestServer::Options smtpOptions;
    smtpOptions.passwords[server.user()] = server.password();
    SMTPTestServer smtp(smtpOptions, &certificates);
    // The gate forwards to Dovecot's TLS port until it is switched, so the test decides when IMAP
    // answers.
    LoopbackProxy gate(server.tlsPort());
    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
    // The stored account data is rewritten before the app is built: IMAP goes through the gate and
    // SMTP goes to the test server.
    auto accounts = AccountStore::decode(services.preferences->accountsData().toStdString());
    accounts[0].server->imapPort = gate.port();
    accounts[0].server->smtpPort = smtp.tlsPort();
    services.preferences->setAccountsData(
        QByteArray::fromStdString(AccountStore::encode(accounts)));
    // A copy of the account is kept because the services are moved into the app; its id and email
    // are used later.
    const Account account = accounts[0];

    QuillpostApp app(std::move(services));
    AppModel& model = app.model();
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitExposed(*window, 5000));
    ASSERT_TRUE(
        waitUntil([&] { return model.messages().size() == 1 && !model.isLoading(); }, 30000))
        << server.log();

    // From here IMAP accepts connections but never answers, so after the message goes out by SMTP
    // its Sent copy cannot be filed.
    gate.set(LoopbackProxy::Mode::hang);
    ComposeDraft draft;
    draft.id = UUID::random();
    draft.accountID = account.id;
    draft.to = "bob@example.org";
    draft.subject = "Minutes of Monday";
    draft.body = "Here they are.";
    bool sent = false;
    // The send runs as a model task; `sent` turns true only once model.send has returned.
    model.spawnTask([&]() -> QCoro::Task<> {
        co_await model.send(draft, std::nullopt);
        sent = true;
    });
    ASSERT_TRUE(waitUntil([&] { return sent; }, 30000));
    QMessageBox* notice = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            notice = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return notice != nullptr;
        },
        10000));
    EXPECT_EQ(notice->windowTitle(), QStringLiteral("Message Sent"));
    EXPECT_EQ(notice->icon(), QMessageBox::Information);
    // The subject is quoted with curly quotes (U+201C, U+201D), so the expected text must use the
    // same characters.
    EXPECT_TRUE(notice->informativeText().contains(
        QStringLiteral("\u201CMinutes of Monday\u201D was sent. Its copy for the Sent folder is "
                       "waiting")));
    shootScreen(QStringLiteral("sent-copy-waiting-notice"));
    // Return dismisses the notice, and the wait for no modal widget keeps it from covering the
    // settings window opened next.
    QTest::keyClick(notice, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));

    auto* settings = app.windows().open(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    auto* accountsView = settings->findChild<AccountsSettingsView*>();
    ASSERT_NE(accountsView, nullptr);
    ASSERT_TRUE(waitUntil([&] { return accountsView->isVisible(); }));
    // Selecting the first account when none is selected gives the Remove button an account to act
    // on.
    accountsView->selectFirstIfNone();
    QToolButton* remove = nullptr;
    // The button is found by its accessible name; if several matched, the last one found would be
    // clicked.
    for (QToolButton* button : accountsView->findChildren<QToolButton*>()) {
        if (button->accessibleName() == QStringLiteral("Remove Account")) {
            remove = button;
        }
    }
    ASSERT_NE(remove, nullptr);
    remove->click();
    QMessageBox* question = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return question != nullptr;
        },
        10000));
    EXPECT_EQ(question->text(),
              QStringLiteral("Remove %1?").arg(QString::fromStdString(account.email)));
    EXPECT_TRUE(question->informativeText().contains(
        QStringLiteral("1 sent message has no copy in the Sent folder yet.")))
        << question->informativeText().toStdString();
    shootScreen(QStringLiteral("remove-with-waiting-copy"));
    // Escape cancels the question, so the account must still be there.
    QTest::keyClick(question, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_EQ(model.accounts().size(), 1u) << "cancelled";

    // With IMAP answering again, a full refresh lets the waiting copy reach the Sent folder; the
    // long timeout allows for reconnecting.
    gate.set(LoopbackProxy::Mode::forward);
    model.spawnTask([&]() -> QCoro::Task<> { co_await model.refreshAll(); });
    EXPECT_TRUE(waitUntil([&] { return server.uids("Sent").size() == 1; }, 60000));
    EXPECT_TRUE(waitUntil([&] { return model.runningTasks() == 0 && !model.isLoading(); }, 30000));
}

} // namespace
} // namespace qp::test
