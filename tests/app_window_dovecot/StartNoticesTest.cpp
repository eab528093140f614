// What a start has to tell of held Sent copies, with the real window on an X
// server, a real Dovecot (its quota plugin answering APPEND with NO
// [OVERQUOTA]) and the real keyring, the user typing at once: a copy refused
// at start, or copies a new cache key cannot open, are told in the band above
// the list and no alert takes the keys; a refusal is told once; a message the
// user sends gets the alert for its own refused copy. Whole-screen pictures
// are kept for eyes.
#include "ComposeWindows.hpp"
#include "DovecotWindowServices.hpp"
#include "WindowTyping.hpp"
#include "app/compose/AddressField.hpp"
#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/NoticeBar.hpp"
#include "model/AccountStore.hpp"
#include "storage/KeychainStore.hpp"
#include "support/EventLoopWait.hpp"
#include "support/LoopbackProxy.hpp"
#include "support/SMTPTestServer.hpp"

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace qp::test {
namespace {

// Every dialog or message box that shows itself anywhere in the app while
// the watcher lives.
class DialogWatch : public QObject {
public:
    DialogWatch() { qApp->installEventFilter(this); }
    ~DialogWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QDialog*>(watched); dialog && dialog->isWindow()) {
                const auto* box = qobject_cast<QMessageBox*>(dialog);
                shown << (box ? box->text() : dialog->windowTitle());
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void shootScreen(const QString& name) {
    QApplication::processEvents();
    const QString dir = QStringLiteral(QP_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
    EXPECT_TRUE(
        picture.save(dir + QStringLiteral("/start-notice-") + name + QStringLiteral(".png")));
}

const QString kQuotaText =
    QStringLiteral("[OVERQUOTA] Quota exceeded (mailbox for user is full) (");

DovecotServer::Options quotaServer() {
    DovecotServer::Options options;
    options.imapQuota = "1k";
    return options;
}

class StartNotices : public ::testing::Test {
protected:
    void SetUp() override {
        // Past the quota: doveadm stores what IMAP would refuse.
        server.save("INBOX",
                    DovecotServer::message("Large report", std::string(4000, 'x') + "\r\n"));
        server.save("INBOX", DovecotServer::message("Lunch?"));
        services = servicesFor(server, certificates, folder);
        services.preferences->setValue(QStringLiteral("refreshMinutes"), 0);
        account = AccountStore::decode(services.preferences->accountsData().toStdString()).front();
        account.server->imapPort = gate.port();
        account.server->smtpPort = smtp.tlsPort();
        services.preferences->setAccountsData(
            QByteArray::fromStdString(AccountStore::encode({account})));
    }

    static SMTPTestServer::Options smtpFor(const DovecotServer& server) {
        SMTPTestServer::Options options;
        options.passwords[server.user()] = server.password();
        return options;
    }

    static void quit(std::unique_ptr<QuillpostApp>& app) {
        EXPECT_TRUE(waitUntil(
            [&] { return app->model().runningTasks() == 0 && !app->model().isLoading(); }, 30000));
        app.reset();
    }

    static MainWindow* showWindow(QuillpostApp& app) {
        auto* window = qobject_cast<MainWindow*>(app.showMainWindow());
        EXPECT_NE(window, nullptr);
        if (window) {
            EXPECT_TRUE(waitUntil([&] { return QApplication::activeWindow() == window; }));
        }
        return window;
    }

    // Ctrl+N at once, then a recipient: the compose window opens with it.
    static ComposeView* composeAtOnce(QuillpostApp& app, const QString& recipient) {
        type(Qt::Key_N, Qt::ControlModifier);
        typeText(recipient);
        EXPECT_TRUE(waitUntil([&] { return app.windows().composeWindowCount() == 1; }, 10000));
        QWidget* compose = shownComposeWindow();
        auto* view = compose ? compose->findChild<ComposeView*>() : nullptr;
        EXPECT_NE(view, nullptr);
        if (view) {
            EXPECT_TRUE(waitUntil([&] {
                return view->field(ComposeView::Field::to)->text() == recipient;
            })) << view->field(ComposeView::Field::to)->text().toStdString();
        }
        return view;
    }

    // A run without the window: the messages are sent while the IMAP server
    // is out of reach, so their copies are held; then the app ends and the
    // server is reachable again.
    void sentWhileOffline(const std::vector<std::string>& subjects) {
        gate.set(LoopbackProxy::Mode::refuse);
        auto app = std::make_unique<QuillpostApp>(services);
        AppModel& model = app->model();
        for (const std::string& subject : subjects) {
            ComposeDraft draft;
            draft.id = UUID::random();
            draft.accountID = account.id;
            draft.to = "bob@example.org";
            draft.subject = subject;
            draft.body = "Here they are.";
            bool sent = false;
            model.spawnTask([&]() -> QCoro::Task<> {
                co_await model.send(draft, std::nullopt);
                sent = true;
            });
            ASSERT_TRUE(waitUntil([&] { return sent && model.errorMessage().has_value(); }, 30000));
            ASSERT_TRUE(model.errorMessage()->find("waiting") != std::string::npos)
                << *model.errorMessage();
            model.setErrorMessage(std::nullopt);
        }
        ASSERT_EQ(QCoro::waitFor(model.unfiledSentCopies(account.id)),
                  static_cast<int>(subjects.size()));
        // The run is over once its provider is gone too (a send's wait for
        // its copy may hold it a moment longer), as when the process ends.
        const std::weak_ptr<MailProvider> provider = model.providers().at(account.id);
        quit(app);
        ASSERT_TRUE(waitUntil([&] { return provider.expired(); }));
        ASSERT_TRUE(smtp.waitForMessages(subjects.size()));
        gate.set(LoopbackProxy::Mode::forward);
    }

    // Closes a changed compose window, discarding it at its question.
    static void discard(QWidget* compose) {
        QPointer<QWidget> alive(compose);
        compose->close();
        QMessageBox* ask = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            ask = alive ? alive->findChild<QMessageBox*>() : nullptr;
            return ask && ask->isVisible();
        }));
        for (QAbstractButton* button : ask->buttons()) {
            if (ask->buttonRole(button) == QMessageBox::DestructiveRole) {
                button->click();
            }
        }
        ASSERT_TRUE(waitUntil([&] { return alive.isNull() || !alive->isVisible(); }));
    }

    const TestCertificates certificates;
    DovecotServer server{certificates, quotaServer()};
    SMTPTestServer smtp{smtpFor(server), &certificates};
    LoopbackProxy gate{server.tlsPort()};
    TempDir folder;
    AppModel::Services services;
    Account account;
};

TEST_F(StartNotices, OverQuotaTheRefusalIsToldBesideTheKeysOnceAndASendKeepsItsAlert) {
    // Day 1: sent while the IMAP server is out of reach; its copy waits.
    sentWhileOffline({"Minutes of Monday"});

    // Day 2: the server is back, but full. The user writes at once.
    {
        DialogWatch dialogs;
        auto app = std::make_unique<QuillpostApp>(services);
        AppModel& model = app->model();
        MainWindow* window = showWindow(*app);
        ASSERT_NE(window, nullptr);
        ComposeView* view = composeAtOnce(*app, QStringLiteral("bob@example.test"));
        ASSERT_NE(view, nullptr);
        QWidget* compose = view->window();

        // The refusal arrives while the user writes; the keys stay theirs.
        ASSERT_TRUE(waitUntil([&] { return model.backgroundNotice().has_value(); }, 30000))
            << server.log();
        NoticeBar* bar = window->content()->noticeBar();
        ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }));
        const QString told = bar->text()->text();
        EXPECT_TRUE(told.contains(QStringLiteral("\u201CMinutes of Monday\u201D was sent, but the "
                                                 "server of ") +
                                  QString::fromStdString(server.user()) +
                                  QStringLiteral(" refused its copy for the Sent folder: ") +
                                  kQuotaText))
            << told.toStdString();
        EXPECT_FALSE(told.contains(QStringLiteral(" ."))) << told.toStdString();
        EXPECT_TRUE(compose->isActiveWindow());
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        view->subjectField()->setFocus(Qt::TabFocusReason);
        typeText(QStringLiteral("Sent today"));
        EXPECT_EQ(view->subjectField()->text(), QStringLiteral("Sent today"));
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(" | ").toStdString();
        shootScreen(QStringLiteral("quota-1-told-beside"));

        // The user sends: the copy of what they just did is refused, and the
        // alert says so, with the server's words whole.
        QPointer<QWidget> composeAlive(compose);
        type(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
        ASSERT_TRUE(smtp.waitForMessages(2, std::chrono::seconds(30)));
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(waitUntil(
            [&] {
                alert = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return alert != nullptr;
            },
            30000));
        EXPECT_EQ(alert->windowTitle(), QStringLiteral("Message Sent"));
        const QString alerted = alert->informativeText();
        EXPECT_TRUE(alerted.contains(QStringLiteral("\u201CSent today\u201D was sent, but the "
                                                    "server of ") +
                                     QString::fromStdString(server.user()) +
                                     QStringLiteral(" refused its copy for the Sent folder: ") +
                                     kQuotaText))
            << alerted.toStdString();
        EXPECT_FALSE(alerted.contains(QStringLiteral("Minutes of Monday")));
        shootScreen(QStringLiteral("quota-2-send-alert"));
        QTest::keyClick(alert, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == nullptr; }));
        EXPECT_TRUE(waitUntil([&] { return composeAlive.isNull() || !composeAlive->isVisible(); }));

        // The band stays until the user dismisses it.
        EXPECT_TRUE(bar->isVisible());
        bar->okButton()->click();
        EXPECT_FALSE(bar->isVisible());
        EXPECT_FALSE(model.backgroundNotice());
        quit(app);
    }
    EXPECT_TRUE(server.uids("Sent").empty());

    // Day 3: the same refusal again at start: nothing more is said.
    {
        DialogWatch dialogs;
        auto app = std::make_unique<QuillpostApp>(services);
        AppModel& model = app->model();
        MainWindow* window = showWindow(*app);
        ASSERT_NE(window, nullptr);
        ComposeView* view = composeAtOnce(*app, QStringLiteral("ann@example.test"));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(
            waitUntil([&] { return model.messages().size() == 2 && !model.isLoading(); }, 30000));
        EXPECT_TRUE(waitUntil([&] { return model.runningTasks() == 0; }, 30000));
        EXPECT_FALSE(model.backgroundNotice()) << *model.backgroundNotice();
        EXPECT_FALSE(window->content()->noticeBar()->isVisible());
        EXPECT_TRUE(view->window()->isActiveWindow());
        EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(" | ").toStdString();
        shootScreen(QStringLiteral("quota-3-next-start-quiet"));
        discard(view->window());
        quit(app);
    }
    EXPECT_TRUE(server.uids("Sent").empty());
}

// The keyring lost the account's cache key (reset, or a home folder moved)
// while two Sent copies were held: the start makes a new key and clears the
// folder as before, and says in the band, while the user writes, that two
// sent messages will have no Sent copy; nothing takes the keys.
TEST_F(StartNotices, ANewCacheKeyTellsBesideTheKeysHowManySentCopiesAreLost) {
    sentWhileOffline({"Minutes of Monday", "Agenda for Tuesday"});
    KeychainStore(KeychainStore::cacheKeysService(services.build.appID)).remove(account.id);

    DialogWatch dialogs;
    auto app = std::make_unique<QuillpostApp>(services);
    AppModel& model = app->model();
    MainWindow* window = showWindow(*app);
    ASSERT_NE(window, nullptr);
    ComposeView* view = composeAtOnce(*app, QStringLiteral("bob@example.test"));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitUntil([&] { return model.backgroundNotice().has_value(); }, 30000));
    NoticeBar* bar = window->content()->noticeBar();
    ASSERT_TRUE(waitUntil([&] { return bar->isVisible(); }));
    const QString told = bar->text()->text();
    EXPECT_TRUE(told.contains(QStringLiteral("2 sent messages will have no copy in the Sent "
                                             "folder")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QString::fromStdString(server.user())));
    view->subjectField()->setFocus(Qt::TabFocusReason);
    typeText(QStringLiteral("Still mine"));
    EXPECT_EQ(view->subjectField()->text(), QStringLiteral("Still mine"));
    EXPECT_TRUE(view->window()->isActiveWindow());
    EXPECT_TRUE(dialogs.shown.isEmpty()) << dialogs.shown.join(" | ").toStdString();
    ASSERT_TRUE(
        waitUntil([&] { return model.messages().size() == 2 && !model.isLoading(); }, 30000));
    shootScreen(QStringLiteral("new-key-told-beside"));
    discard(view->window());
    EXPECT_EQ(QCoro::waitFor(model.unfiledSentCopies(account.id)), 0);
    quit(app);
    EXPECT_TRUE(server.uids("Sent").empty());
}

} // namespace
} // namespace qp::test
