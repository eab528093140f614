// Ctrl+Q while work is still on its way to a server, with the real app on an
// X server, a real Dovecot behind the switchable proxy and a real SMTP
// server: the quit question follows the changes it names and the quit the
// user asked for happens once they have gone; a quit typed while a sent
// message's window waits for its Sent copy happens (or asks) once the send
// returns. Whole-screen pictures are kept for eyes.
#include "ComposeWindows.hpp"
#include "DovecotWindowServices.hpp"
#include "WindowTyping.hpp"
#include "app/compose/AddressField.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/compose/ComposeWindow.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/shell/QuitGuard.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/MessageTable.hpp"
#include "app/table/MessageTableModel.hpp"
#include "app/table/MessageTableView.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/DetailPane.hpp"
#include "app/window/MainWindow.hpp"
#include "model/AccountStore.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"

#include <QAbstractButton>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

constexpr int kMessages = 12;

void shootScreen(const QString& name) {
    runFor(300);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString dir = QStringLiteral(QP_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    EXPECT_TRUE(picture.save(dir + QStringLiteral("/quit-") + name + QStringLiteral(".png")));
}

// Xvfb has no window manager to hand the focus back to a window once the one
// over it goes: the test does what the desktop would.
void backTo(QWidget& window) {
    if (!waitUntil([&] { return window.isActiveWindow(); }, 1000)) {
        window.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return window.isActiveWindow(); }));
    }
}

// One account on Dovecot whose IMAP and SMTP connections each go through a
// gate the test opens, shuts or silences.
class QuitWalk : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= kMessages; ++i) {
            server.save("INBOX", DovecotServer::message("Quit " + std::to_string(i)));
        }
        services = servicesFor(server, certificates, folder);
        services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
        account = AccountStore::decode(services.preferences->accountsData().toStdString()).front();
        account.server->imapPort = imapGate.port();
        account.server->smtpPort = smtpGate.port();
        services.preferences->setAccountsData(
            QByteArray::fromStdString(AccountStore::encode({account})));
    }

    // The app started on the account's inbox, its first page shown.
    void start() {
        app = std::make_unique<QuillpostApp>(services);
        window = qobject_cast<MainWindow*>(app->showMainWindow());
        ASSERT_TRUE(window);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        AppModel& model = app->model();
        ASSERT_TRUE(waitUntil(
            [&] { return model.messages().size() == std::size_t(kMessages) && !model.isLoading(); },
            30000))
            << server.log();
        list = qobject_cast<MessageTableView*>(window->content()->detail()->messageTable());
        ASSERT_NE(list, nullptr);
    }

    // Ends the app object once what it started has ended.
    void end() {
        if (app) {
            EXPECT_TRUE(waitUntil([&] { return app->model().runningTasks() == 0; }, 60000));
        }
        app.reset();
    }

    void TearDown() override {
        // Calls still waiting for a silent server end with its connection.
        imapGate.set(LoopbackProxy::Mode::refuse);
        smtpGate.set(LoopbackProxy::Mode::refuse);
        end();
    }

    int queued() const {
        const auto pending = app->model().pendingChanges();
        const auto found = pending.find(account.id);
        return found == pending.end() ? 0 : found->second;
    }

    // Whether the app has quit: its main window closed.
    bool quit() const { return !window || !window->isVisible(); }

    // Stars three rows from `first`, one at a time, with the keyboard
    // (Ctrl+Shift+L): three changes.
    void starThree(int first) {
        backTo(*window);
        list->table()->setFocus(Qt::TabFocusReason);
        const auto ids = list->tableModel()->rowIDs();
        for (int row = first; row < first + 3; ++row) {
            app->model().setSelection({ids[row]});
            type(Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
        }
    }

    // The UIDs of the rows starred by starThree(first) (newest first on
    // screen, UIDs counted from the oldest).
    static std::vector<std::int64_t> uidsOf(int first) {
        std::vector<std::int64_t> uids;
        for (int row = first; row < first + 3; ++row) {
            uids.push_back(kMessages - row);
        }
        return uids;
    }

    bool starredOnServer(int first) const {
        for (const std::int64_t uid : uidsOf(first)) {
            if (server.flags("INBOX", uid).find("\\Flagged") == std::string::npos) {
                return false;
            }
        }
        return true;
    }

    // A new message to bob written with the keyboard, not sent.
    ComposeWindow* writeNewMessage(const QString& subject) {
        backTo(*window);
        list->table()->setFocus(Qt::TabFocusReason);
        type(Qt::Key_N, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return app->windows().composeWindowCount() == 1; }, 10000));
        auto* compose = qobject_cast<ComposeWindow*>(shownComposeWindow());
        if (!compose) {
            ADD_FAILURE() << "no compose window";
            return nullptr;
        }
        EXPECT_TRUE(waitUntil([&] { return compose->isActiveWindow(); }));
        typeText(QStringLiteral("bob@example.org"));
        compose->view().subjectField()->setFocus(Qt::TabFocusReason);
        typeText(subject);
        compose->view().textView()->setFocus(Qt::TabFocusReason);
        typeText(QStringLiteral("Written before the quit."));
        return compose;
    }

    // A new message to bob written with the keyboard and sent (Ctrl+Shift+D).
    QPointer<QWidget> sendNewMessage(const QString& subject) {
        backTo(*window);
        list->table()->setFocus(Qt::TabFocusReason);
        type(Qt::Key_N, Qt::ControlModifier);
        EXPECT_TRUE(waitUntil([&] { return app->windows().composeWindowCount() == 1; }, 10000));
        QWidget* compose = shownComposeWindow();
        if (!compose) {
            ADD_FAILURE() << "no compose window";
            return nullptr;
        }
        EXPECT_TRUE(waitUntil([&] { return compose->isActiveWindow(); }));
        auto* view = compose->findChild<ComposeView*>();
        typeText(QStringLiteral("bob@example.org"));
        view->subjectField()->setFocus(Qt::TabFocusReason);
        typeText(subject);
        view->textView()->setFocus(Qt::TabFocusReason);
        typeText(QStringLiteral("Sent before the quit."));
        type(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(waitUntil([&] { return view->sending(); }));
        return compose;
    }

    // Ctrl+Q typed in the main window.
    void typeQuit() {
        backTo(*window);
        type(Qt::Key_Q, Qt::ControlModifier);
    }

    const TestCertificates certificates;
    DovecotServer server{certificates};
    SMTPTestServer smtp{[&] {
                            SMTPTestServer::Options options;
                            options.passwords[server.user()] = server.password();
                            return options;
                        }(),
                        &certificates};
    LoopbackProxy imapGate{server.tlsPort()};
    LoopbackProxy smtpGate{smtp.tlsPort()};
    TempDir folder;
    AppModel::Services services;
    Account account;
    std::unique_ptr<QuillpostApp> app;
    QPointer<MainWindow> window;
    MessageTableView* list = nullptr;
};

// Three stars queued behind a silent server, then Ctrl+Q: after the grace
// the question names the three. The server answers again
// - while the question is up: it closes by itself and the app quits;
// - after Wait (Return, or Escape): the app quits once the stars are
//   through.
// Each way the stars reach the server.
TEST_F(QuitWalk, TheQuitQuestionFollowsTheChangesItNames) {
    enum class Answer { none, wait, escape };
    struct Row {
        const char* name;
        Answer answer;
    };
    const std::vector<Row> rows = {
        {"up", Answer::none}, {"wait", Answer::wait}, {"escape", Answer::escape}};
    int first = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        imapGate.set(LoopbackProxy::Mode::forward);
        ASSERT_NO_FATAL_FAILURE(start());
        imapGate.set(LoopbackProxy::Mode::hang);
        starThree(first);
        ASSERT_TRUE(waitUntil([&] { return queued() == 3; }));

        typeQuit();
        QuitGuard& guard = app->quitGuard();
        ASSERT_TRUE(waitUntil([&] { return guard.question() != nullptr; }, 10000));
        QPointer<QMessageBox> question = guard.question();
        ASSERT_TRUE(waitUntil([&] { return question->isVisible() && question->isActiveWindow(); }));
        EXPECT_EQ(question->text().toStdString(),
                  "3 changes to " + server.user() +
                      " haven\u2019t reached the server. Quit anyway?");
        EXPECT_EQ(question->defaultButton()->text(), QStringLiteral("Wait"));
        EXPECT_EQ(question->escapeButton()->text(), QStringLiteral("Wait"));
        if (row.answer == Answer::none) {
            shootScreen(QStringLiteral("question"));
        }
        if (row.answer != Answer::none) {
            type(row.answer == Answer::wait ? Qt::Key_Return : Qt::Key_Escape);
            ASSERT_TRUE(waitUntil([&] { return question.isNull() || !question->isVisible(); }));
            EXPECT_EQ(guard.stage(), QuitGuard::Stage::afterWait);
            runFor(1000);
            EXPECT_FALSE(quit()) << "the stars have not gone yet";
            if (row.answer == Answer::wait) {
                shootScreen(QStringLiteral("after-wait"));
            }
        }

        imapGate.set(LoopbackProxy::Mode::forward);
        EXPECT_TRUE(waitUntil([&] { return starredOnServer(first); }, 60000));
        EXPECT_TRUE(waitUntil([&] { return quit(); }, 30000)) << "the stars went; no quit";
        EXPECT_TRUE(question.isNull() || !question->isVisible());
        EXPECT_EQ(guard.stage(), QuitGuard::Stage::idle);
        if (row.answer == Answer::none) {
            shootScreen(QStringLiteral("question-gone"));
        }
        end();
        first += 3;
    }
}

// Ctrl+Q while a sent message's window waits for its Sent copy on a silent
// server: nothing quits at once, the window keeps its send; once the send
// returns, the app quits, and the copy held for the server is filed at the
// next start, exactly once.
TEST_F(QuitWalk, AQuitDuringASendHappensOnceTheSendReturns) {
    ASSERT_NO_FATAL_FAILURE(start());
    imapGate.set(LoopbackProxy::Mode::hang);
    QPointer<QWidget> compose = sendNewMessage(QStringLiteral("Before the quit"));
    ASSERT_TRUE(compose);
    ASSERT_TRUE(smtp.waitForMessages(1));
    QElapsedTimer since;
    since.start();
    typeQuit();
    runFor(500);
    EXPECT_EQ(app->quitGuard().stage(), QuitGuard::Stage::sends);
    EXPECT_FALSE(quit());
    ASSERT_TRUE(compose && compose->isVisible()) << "the window keeps its send";
    shootScreen(QStringLiteral("during-send"));

    EXPECT_TRUE(waitUntil([&] { return quit(); }, 30000)) << "the send returned; no quit";
    EXPECT_GE(since.elapsed(), 2000) << "quit before the send returned";
    EXPECT_TRUE(compose.isNull() || !compose->isVisible());
    EXPECT_EQ(smtp.messages().size(), 1U);
    // The server goes away, as with the app ended: the filing waiting on it
    // ends, the copy stays held.
    imapGate.set(LoopbackProxy::Mode::refuse);
    end();

    // The next start, the server answering: the copy is filed once.
    imapGate.set(LoopbackProxy::Mode::forward);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(waitUntil([&] { return server.uids("Sent").size() == 1; }, 60000));
    const auto sent = server.uids("Sent");
    EXPECT_NE(server
                  .doveadm({"fetch", "-u", server.user(), "hdr", "mailbox", "Sent", "uid",
                            std::to_string(sent[0])})
                  .find("Subject: Before the quit"),
              std::string::npos);
    runFor(1000);
    EXPECT_EQ(server.uids("Sent").size(), 1U);
}

// When the send fails instead, the window says so, and once that is read the
// quit asks about the message, as closing a changed message does.
TEST_F(QuitWalk, AQuitDuringASendThatFailsAsksAboutTheMessage) {
    ASSERT_NO_FATAL_FAILURE(start());
    smtpGate.set(LoopbackProxy::Mode::hang);
    QPointer<QWidget> compose = sendNewMessage(QStringLiteral("Never sent"));
    ASSERT_TRUE(compose);
    ASSERT_TRUE(smtpGate.waitForAccepted(1));
    typeQuit();
    runFor(500);
    EXPECT_EQ(app->quitGuard().stage(), QuitGuard::Stage::sends);
    EXPECT_TRUE(compose && compose->isVisible());

    // The SMTP server goes away: the send fails and the window says so; the
    // quit waits until that is read (Return), then asks whether to keep the
    // message as a draft.
    smtpGate.set(LoopbackProxy::Mode::refuse);
    auto* composeWindow = qobject_cast<ComposeWindow*>(compose.data());
    ASSERT_NE(composeWindow, nullptr);
    QMessageBox* failure = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            failure = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return failure && failure->isVisible() && composeWindow->view().error();
        },
        30000));
    EXPECT_EQ(composeWindow->view().error()->title, QStringLiteral("Message Not Sent"));
    runFor(1000);
    EXPECT_EQ(app->quitGuard().stage(), QuitGuard::Stage::sends);
    EXPECT_FALSE(composeWindow->closeQuestion()) << "asked over the failure";
    shootScreen(QStringLiteral("send-failed"));
    type(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] {
        return composeWindow->closeQuestion() && composeWindow->closeQuestion()->isVisible();
    }));
    shootScreen(QStringLiteral("send-failed-asks"));
    EXPECT_FALSE(quit());
    EXPECT_EQ(app->quitGuard().stage(), QuitGuard::Stage::windows);
    EXPECT_TRUE(smtp.messages().empty());

    // Don't Save: the window goes, and the quit with it.
    QMessageBox* ask = composeWindow->closeQuestion();
    for (QAbstractButton* button : ask->buttons()) {
        if (ask->buttonRole(button) == QMessageBox::DestructiveRole) {
            button->click();
        }
    }
    EXPECT_TRUE(waitUntil([&] { return compose.isNull() || !compose->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return quit(); })) << "the message answered for; no quit";
}

// Ctrl+Q with a changed message open: the message asks first; Save files the
// draft and the quit goes on, Don't Save drops it and the quit goes on,
// Cancel keeps the message and the app.
TEST_F(QuitWalk, AQuitWithAChangedMessageGoesOnOnceTheMessageIsAnsweredFor) {
    struct Row {
        const char* name;
        QMessageBox::ButtonRole answer;
        bool quits;
        std::size_t drafts;
    };
    const std::vector<Row> rows = {
        {"save", QMessageBox::AcceptRole, true, 1},
        {"dont-save", QMessageBox::DestructiveRole, true, 0},
        {"cancel", QMessageBox::RejectRole, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t draftsBefore = server.uids("Drafts").size();
        ASSERT_NO_FATAL_FAILURE(start());
        QPointer<ComposeWindow> compose = writeNewMessage(QString::fromLatin1(row.name));
        ASSERT_TRUE(compose);
        typeQuit();
        ASSERT_TRUE(waitUntil([&] { return compose && compose->closeQuestion(); }));
        QMessageBox* ask = compose->closeQuestion();
        ASSERT_TRUE(waitUntil([&] { return ask->isVisible(); }));
        EXPECT_EQ(ask->text(), ComposeWindow::saveQuestion);
        if (row.answer == QMessageBox::AcceptRole) {
            shootScreen(QStringLiteral("changed-message-asks"));
        }
        for (QAbstractButton* button : ask->buttons()) {
            if (ask->buttonRole(button) == row.answer) {
                button->click();
            }
        }
        if (row.quits) {
            EXPECT_TRUE(waitUntil([&] { return quit(); }, 30000)) << "answered for; no quit";
            EXPECT_TRUE(compose.isNull() || !compose->isVisible());
        } else {
            runFor(1000);
            EXPECT_FALSE(quit()) << "cancelled";
            EXPECT_TRUE(compose && compose->isVisible());
            EXPECT_EQ(app->quitGuard().stage(), QuitGuard::Stage::idle);
            compose->view().closeState().finish();
            EXPECT_TRUE(waitUntil([&] { return compose.isNull() || !compose->isVisible(); }));
        }
        EXPECT_EQ(server.uids("Drafts").size(), draftsBefore + row.drafts);
        end();
    }
}

} // namespace
} // namespace qp::test
