// A message sent while the account's server is away and the disk has no
// room for its Sent copy, then "Delete Downloaded Messages…" in the settings,
// which replaces the account's provider: walked with the real windows, the
// keyboard and the real dialogs against Dovecot and an SMTP server. The quit
// question still counts the copy, and the copy reaches Sent once, as it went
// out. Screenshots are kept for eyes.
#include "ComposeWindows.hpp"
#include "DovecotWindowServices.hpp"
#include "WindowTyping.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/shell/QuitGuard.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "model/AccountStore.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"
#include "support/SmallFileLimit.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace qp::test {
namespace {

// Pictures of the whole screen, kept in memory while the disk has no room
// and written at the end.
class Screenshots {
public:
    // Processes queued events and then runs the loop for a further 300 (runFor) before grabbing
    // the whole screen (grabWindow(0)), so recent paints show. The picture stays in memory,
    // because nothing may be written while the disk limit holds.
    void shoot(const QString& name) {
        QApplication::processEvents();
        runFor(300);
        taken_.emplace_back(name, QGuiApplication::primaryScreen()->grabWindow(0));
    }
    // Runs at the end of the test scope, and also after a failed ASSERT returns early. Because
    // shots is declared before noRoom, noRoom is destroyed first, so the limit is always gone
    // before the pictures are saved.
    ~Screenshots() {
        // A non-empty QP_WALK_DIR overrides the built-in QP_SCREENSHOT_DIR; unset or empty falls
        // back to it.
        const QString dir = qEnvironmentVariable("QP_WALK_DIR").isEmpty()
                                ? QStringLiteral(QP_SCREENSHOT_DIR)
                                : qEnvironmentVariable("QP_WALK_DIR");
        QDir().mkpath(dir);
        // Each picture becomes dir/name.png. EXPECT rather than ASSERT, so one failed save does
        // not stop the rest.
        for (const auto& [name, picture] : taken_) {
            EXPECT_TRUE(picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        }
    }

private:
    // Name and picture pairs, in the order they were taken.
    std::vector<std::pair<QString, QPixmap>> taken_;
};

// The alert or question shown now, if any.
QMessageBox* shownBox() {
    // Returns the first visible top-level QMessageBox. A box that still exists but is hidden is
    // skipped, so after a dismissal this returns nullptr.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

TEST(SentCopyWalk, ACopyKeptInMemoryOutlivesDeletingDownloadedMessages) {
    const TestCertificates certificates;
    DovecotServer server(certificates);
    // Three messages with distinct subjects and Message-IDs, matching the count of 3 awaited
    // below.
    for (int i = 1; i <= 3; ++i) {
        server.save("INBOX", "From: Ana <ana@example.test>\r\nTo: alice@example.test\r\n"
                             "Subject: Walk " +
                                 std::to_string(i) + "\r\nDate: Mon, 14 Dec 2026 10:0" +
                                 std::to_string(i) + ":00 +0000\r\nMessage-ID: <w" +
                                 std::to_string(i) + "@example.test>\r\n\r\nBody " +
                                 std::to_string(i) + ".\r\n");
    }
    // IMAP goes through this proxy, so the test can cut the app off from Dovecot without stopping
    // it. SMTP is pointed straight at smtp, so sending still works while the gate refuses.
    LoopbackProxy gate(server.tlsPort());
    SMTPTestServer::Options options;
    options.passwords[server.user()] = server.password();
    SMTPTestServer smtp(options, &certificates);
    TempDir folder;
    AppModel::Services services = servicesFor(server, certificates, folder);
    services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
    // The account written by servicesFor is decoded, rewired to the proxy and SMTP ports, and
    // stored back before QuillpostApp takes the services.
    Account account =
        AccountStore::decode(services.preferences->accountsData().toStdString()).front();
    account.server->imapPort = gate.port();
    account.server->smtpPort = smtp.tlsPort();
    services.preferences->setAccountsData(
        QByteArray::fromStdString(AccountStore::encode({account})));

    Screenshots shots;
    QuillpostApp app(std::move(services));
    AppModel& model = app.model();
    auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    ASSERT_TRUE(
        waitUntil([&] { return model.messages().size() == 3 && !model.isLoading(); }, 30000));
    // One message opened, so that there is something downloaded to delete.
    auto* list = qobject_cast<MessageTableView*>(window->content()->detail()->messageTable());
    ASSERT_NE(list, nullptr);
    // Keystrokes go to the focused widget. Down then Return opens a message, whose body then shows
    // up in the cache folder.
    list->table()->setFocus(Qt::TabFocusReason);
    type(Qt::Key_Down);
    type(Qt::Key_Return);
    const auto messages = folder.path() / "cache" / account.id.text() / "messages";
    ASSERT_TRUE(waitUntil(
        [&] {
            std::error_code none;
            // The error_code overload yields the end iterator for a missing folder instead of
            // throwing, so the wait simply polls until the first file appears.
            return std::filesystem::directory_iterator(messages, none) !=
                   std::filesystem::directory_iterator();
        },
        30000));

    // The server goes away and the disk fills; the user writes and sends.
    gate.set(LoopbackProxy::Mode::refuse);
    // Held through a unique_ptr so the limit can be lifted mid-test with reset(). If set() fails,
    // the test stops here.
    auto noRoom = std::make_unique<SmallFileLimit>();
    ASSERT_TRUE(noRoom->set());
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    type(Qt::Key_N, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([] { return shownComposeWindow() != nullptr; }, 10000));
    QWidget* compose = shownComposeWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == compose; }));
    typeText(QStringLiteral("bob@example.org"));
    auto* composeView = compose->findChild<ComposeView*>();
    // Typing starts in whichever field has focus after Ctrl+N. Tab is pressed at most 8 times to
    // reach the subject, and the assert after the loop catches a changed tab order.
    for (int i = 0; i < 8 && QApplication::focusWidget() != composeView->subjectField(); ++i) {
        type(Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), composeView->subjectField());
    const std::string subject = "Kept while the disk is full";
    typeText(QString::fromStdString(subject));
    type(Qt::Key_Tab);
    // 60 copies of a 60-character line give about 3,600 characters of body, more than the limited
    // disk can take.
    for (int i = 0; i < 60; ++i) {
        typeText(QStringLiteral("A long line so that the copy needs more room than there is. "));
    }
    shots.shoot(QStringLiteral("sent-copy-1-compose"));
    type(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier); // Send
    // The submission reaches SMTP even though the IMAP side is refused; only the Sent copy is held
    // back.
    ASSERT_TRUE(smtp.waitForMessages(1));
    ASSERT_TRUE(waitUntil([&] { return shownBox() != nullptr; }, 15000));
    QMessageBox* notice = shownBox();
    const QString told = notice->text() + notice->informativeText();
    EXPECT_NE(told.indexOf(QStringLiteral("waiting")), -1) << told.toStdString();
    shots.shoot(QStringLiteral("sent-copy-2-waiting"));
    type(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return shownBox() == nullptr; }));
    // The held copy counts as one pending change for the account.
    EXPECT_EQ(model.pendingChanges()[account.id], 1);

    // Settings > Privacy > Delete Downloaded Messages…, confirmed.
    auto* settings = app.windows().open(WindowManager::settingsID);
    ASSERT_NE(settings, nullptr);
    // The opened window may be the SettingsView itself or hold one as a child.
    auto* view = qobject_cast<SettingsView*>(settings);
    if (!view) {
        view = settings->findChild<SettingsView*>();
    }
    ASSERT_NE(view, nullptr);
    // Every tab whose title contains "Privacy" is selected; the last match wins.
    for (int i = 0; i < view->tabs()->count(); ++i) {
        if (view->tabs()->tabText(i).contains(QStringLiteral("Privacy"))) {
            view->tabs()->setCurrentIndex(i);
        }
    }
    QPushButton* remove = nullptr;
    for (auto* button : settings->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Delete Downloaded Messages…")) {
            remove = button;
        }
    }
    ASSERT_NE(remove, nullptr);
    ASSERT_TRUE(waitUntil([&] { return remove->isEnabled(); }, 15000));
    // The current provider is kept so the wait below can see it removed or replaced after the
    // confirmation.
    const auto before = model.providers().at(account.id);
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return shownBox() != nullptr; }));
    shots.shoot(QStringLiteral("sent-copy-3-delete-downloaded"));
    for (QAbstractButton* button : shownBox()->buttons()) {
        // The first button with DestructiveRole confirms the deletion.
        if (shownBox()->buttonRole(button) == QMessageBox::DestructiveRole) {
            button->click();
            break;
        }
    }
    ASSERT_TRUE(waitUntil([&] {
        return !model.providers().contains(account.id) ||
               model.providers().at(account.id) != before;
    }));
    // All work started by the deletion must finish before the settings window closes.
    ASSERT_TRUE(waitUntil([&] { return model.runningTasks() == 0; }, 30000));
    settings->close();

    // Ctrl+Q: the copy the disk did not take is still counted.
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    EXPECT_EQ(model.pendingChanges()[account.id], 1) << "counted after the provider is replaced";
    // The deletion checks for mail again, and the user hears that the
    // server can't be reached.
    if (QMessageBox* alert = shownBox()) {
        shots.shoot(QStringLiteral("sent-copy-4-server-away"));
        EXPECT_NE(alert->informativeText().indexOf(QStringLiteral("Could not connect")), -1)
            << alert->informativeText().toStdString();
        alert->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == alert; }));
        type(Qt::Key_Return);
        ASSERT_TRUE(waitUntil([] { return shownBox() == nullptr; }));
        window->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    }
    type(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return app.quitGuard().question() != nullptr; }, 10000))
        << "pending " << model.pendingChanges()[account.id];
    QMessageBox* question = app.quitGuard().question();
    ASSERT_TRUE(waitUntil([&] { return question->isVisible(); }));
    EXPECT_EQ(question->text().toStdString(),
              "1 change to " + server.user() + " hasn\u2019t reached the server. Quit anyway?");
    shots.shoot(QStringLiteral("sent-copy-5-quit-question"));
    type(Qt::Key_Return); // Wait
    ASSERT_TRUE(waitUntil([&] { return app.quitGuard().question() == nullptr; }));
    // The main window is still visible, so choosing Wait did not quit the app.
    EXPECT_TRUE(window->isVisible());

    // Room again, and the server back: Get New Mail files the copy once.
    noRoom.reset();
    gate.set(LoopbackProxy::Mode::forward);
    window->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
    // Ctrl+Shift+N is Get New Mail. The copy is filed, and the pending count drops to zero only
    // after Sent holds one uid.
    type(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitUntil([&] { return server.uids("Sent").size() == 1; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return model.pendingChanges()[account.id] == 0; }));
    const std::string submitted = smtp.messages().at(0).data;
    const auto uid = server.uids("Sent").at(0);
    // The message id joins uid and folder, so uid 1 reads "1:Sent".
    std::string filed =
        QCoro::waitFor(model.provider(account.id))->rawMessage(std::to_string(uid) + ":Sent");
    const std::string bccLine = "\r\nBcc: ";
    EXPECT_EQ(filed.find(bccLine), std::string::npos) << "no Bcc was typed";
    // The filed copy must match the submitted bytes exactly.
    EXPECT_EQ(filed, submitted);
    EXPECT_NE(filed.find("Subject: " + subject), std::string::npos);
    shots.shoot(QStringLiteral("sent-copy-6-filed"));
    // All tasks are awaited first, so a second filing would show up as 2 uids in Sent.
    ASSERT_TRUE(waitUntil([&] { return model.runningTasks() == 0 && !model.isLoading(); }, 30000));
    EXPECT_EQ(server.uids("Sent").size(), 1u) << "once";
}

} // namespace
} // namespace qp::test
