#include "app/quillpost/QuillpostApp.hpp"

#include "app/model/PendingChanges.hpp"
#include "app/shell/QuitGuard.hpp"
#include "app/window/ContentView.hpp"
#include "app/window/MainWindow.hpp"
#include "app/window/SidebarModel.hpp"
#include "app/window/SidebarView.hpp"
#include "app/window/WelcomeView.hpp"
#include "support/EventLoopWait.hpp"
#include "support/WidgetFixture.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QEventLoop>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>

namespace qp::test {
namespace {

class QuillpostAppTest : public WidgetFixture {
protected:
    // The model's services as ModelFixture::start makes them.
    AppModel::Services services() {
        preferences->setAccountsData(QByteArray::fromStdString(AccountStore::encode(accounts)));
        AppModel::Services services;
        services.preferences = preferences;
        services.build = build;
        services.secrets = secrets;
        services.cacheKeys =
            std::make_shared<KeychainStore>(KeychainStore::cacheKeysService(build.appID));
        services.providers = factory;
        services.badge = badge;
        services.wake = QPointer<WakeSource>(&wake);
        services.cacheRoot = folder.path() / "cache";
        return services;
    }

    // Lets the model's tasks end before the application object goes.
    static void settle(QuillpostApp& app) {
        app.model().preferences().setValue(QStringLiteral("refreshMinutes"), 0);
        app.model().startRefreshLoop();
        EXPECT_TRUE(waitUntil([&] { return app.model().runningTasks() == 0; }, 10000));
    }

    static void closeAndWait(QWidget* window) {
        QPointer<QWidget> guard(window);
        window->close();
        EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }, 5000));
    }
};

TEST_F(QuillpostAppTest, TheMainWindowComesBackOnTheSameModel) {
    const Account account = addAccount(ProviderKind::imap);
    QuillpostApp app(services());
    auto* main = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(main, nullptr);
    // The message list names the shown mailbox and its account in the title.
    EXPECT_EQ(main->windowTitle().toStdString(), "Inbox \u2014 " + account.email);
    EXPECT_EQ(main->minimumSize(), QSize(800, 480));
    EXPECT_EQ(main->size(), QSize(1180, 720));
    // A second start raises the open window rather than making another.
    EXPECT_EQ(app.showMainWindow(), main);
    AppModel* model = &app.model();

    // A compose window outlives the main window.
    ComposeDraft draft;
    draft.id = UUID::random();
    model->composeSeeds()[draft.id] = draft;
    app.windows().registerCompose([](const UUID&, const ComposeDraft&) { return new QWidget; });
    QPointer<QWidget> compose = app.windows().openCompose(draft.id);
    ASSERT_TRUE(compose);
    closeAndWait(main);
    EXPECT_TRUE(compose && compose->isVisible());
    EXPECT_EQ(model->composeSeeds().count(draft.id), 1U);

    // Started again: a new main window over the same model and its state.
    model->setErrorMessage(std::nullopt);
    auto* again = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(&app.model(), model);
    SidebarModel& rows = *again->content()->sidebar()->rows();
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.index(0, 0).data().toString(), QString::fromStdString(account.email));
    EXPECT_EQ(again->content()->initialRefreshes(), 1);
    settle(app);
}

TEST_F(QuillpostAppTest, AnAccountAddedElsewhereShowsInTheMainWindow) {
    QuillpostApp app(services());
    auto* main = qobject_cast<MainWindow*>(app.showMainWindow());
    ASSERT_NE(main, nullptr);
    ContentView& content = *main->content();
    EXPECT_EQ(content.stack()->currentWidget(), content.welcome());
    // As the settings window or the setup form would: through the one model.
    app.model().setAccounts({addAccount(ProviderKind::google)});
    EXPECT_EQ(content.stack()->currentWidget(), content.split());
    EXPECT_EQ(content.sidebar()->rows()->rowCount(), 1);
    // No second first refresh for the new account.
    EXPECT_EQ(content.initialRefreshes(), 1);
    settle(app);
}

} // namespace
} // namespace qp::test

namespace qp::test {
namespace {

TEST_F(QuillpostAppTest, TheReaderFindsListedAndOpenedMessages) {
    const Account account = addAccount(ProviderKind::imap);
    QuillpostApp app(services());
    AppModel& model = app.model();
    const auto listed = ScriptedMailProvider::summary(account.id, "listed", {}, 1);
    const auto opened = ScriptedMailProvider::summary(account.id, "opened", {}, 2);
    model.setMessages({listed});
    model.setOpened({{opened.id, opened}});
    const auto idOf = [&](const std::string& id) {
        const auto found = QuillpostApp::listedOrOpened(model, id);
        return found ? found->id : std::string("none");
    };
    EXPECT_EQ(idOf("listed"), "listed");
    EXPECT_EQ(idOf("opened"), "opened");
    EXPECT_EQ(idOf("gone"), "none");
    settle(app);
}

} // namespace
} // namespace qp::test

namespace qp::test {
namespace {

// Turns the event loop, as the app does, until `ready` holds or 10 s pass.
bool turnUntil(const std::function<bool()>& ready) {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (ready()) {
            loop.quit();
        }
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    poll.start(10);
    if (!ready()) {
        loop.exec();
    }
    return ready();
}

// The menu's Quit (Ctrl+Q) goes through the quit question: a change still
// queued gets the grace, then the question over the main window; Escape
// waits; with nothing queued the windows close at once.
TEST_F(QuillpostAppTest, QuitAsksWhileAChangeIsStillQueued) {
    const Account account = addAccount(ProviderKind::imap);
    QuillpostApp app(services());
    QPointer<QWidget> main = app.showMainWindow();
    ASSERT_TRUE(main);
    QAction* quit = nullptr;
    for (QAction* action : main->findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)) {
            quit = action;
        }
    }
    ASSERT_NE(quit, nullptr);

    auto change = PendingChanges::begin(account.id);
    quit->trigger();
    EXPECT_TRUE(app.quitGuard().waiting());
    ASSERT_TRUE(turnUntil([&] { return app.quitGuard().question() != nullptr; }));
    QMessageBox* question = app.quitGuard().question();
    EXPECT_EQ(question->text().toStdString(),
              "1 change to " + account.email + " hasn\u2019t reached the server. Quit anyway?");
    EXPECT_EQ(question->parentWidget(), main.data());
    EXPECT_TRUE(main->isVisible());
    QTest::keyClick(question, Qt::Key_Escape);
    EXPECT_FALSE(app.quitGuard().question());
    EXPECT_TRUE(main && main->isVisible());

    change.reset();
    quit->trigger();
    EXPECT_FALSE(app.quitGuard().waiting());
    EXPECT_TRUE(!main || !main->isVisible());
    settle(app);
}

} // namespace
} // namespace qp::test

namespace qp::test {
namespace {

// While the question is up it counts what is still on its way; Wait closes
// it, and a quit asked for again asks again at once; when the last change
// ends with the question up, the question goes and the application quits.
TEST_F(QuillpostAppTest, TheQuitQuestionKeepsCountAndGoesWithTheChanges) {
    const Account account = addAccount(ProviderKind::imap);
    QuillpostApp app(services());
    QPointer<QWidget> main = app.showMainWindow();
    ASSERT_TRUE(main);
    QAction* quit = nullptr;
    for (QAction* action : main->findChildren<QAction*>()) {
        if (action->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q)) {
            quit = action;
        }
    }
    ASSERT_NE(quit, nullptr);

    auto first = PendingChanges::begin(account.id);
    auto second = PendingChanges::begin(account.id);
    quit->trigger();
    ASSERT_TRUE(turnUntil([&] { return app.quitGuard().question() != nullptr; }));
    QPointer<QMessageBox> question = app.quitGuard().question();
    EXPECT_EQ(question->text().toStdString(),
              "2 changes to " + account.email + " haven\u2019t reached the server. Quit anyway?");
    EXPECT_EQ(question->informativeText().toStdString(),
              "Quillpost keeps trying while it runs. If you quit now, these changes are lost.");
    first.reset();
    EXPECT_TRUE(turnUntil([&] {
        return question &&
               question->text().toStdString() ==
                   "1 change to " + account.email + " hasn\u2019t reached the server. Quit anyway?";
    })) << (question ? question->text().toStdString() : "gone");

    // Wait: the window stays; asked again, the question comes back at once.
    QTest::keyClick(question, Qt::Key_Return);
    EXPECT_FALSE(app.quitGuard().question());
    EXPECT_EQ(app.quitGuard().stage(), QuitGuard::Stage::afterWait);
    EXPECT_TRUE(main && main->isVisible());
    quit->trigger();
    question = app.quitGuard().question();
    ASSERT_TRUE(question) << "no second grace";

    second.reset();
    EXPECT_TRUE(turnUntil([&] { return !main || !main->isVisible(); }));
    EXPECT_TRUE(question.isNull() || !question->isVisible());
    EXPECT_EQ(app.quitGuard().stage(), QuitGuard::Stage::idle);
    settle(app);
}

// Closing the main window (its title-bar button, or the window manager's
// close) when it is the last window goes through the same question as
// Ctrl+Q: the window stays while a queued change has its grace and while the
// question is open and after Wait; Quit Anyway closes it. With nothing
// queued it closes at once.
TEST_F(QuillpostAppTest, ClosingTheMainWindowAsksWhileAChangeIsStillQueued) {
    const Account account = addAccount(ProviderKind::imap);
    QuillpostApp app(services());
    QPointer<QWidget> main = app.showMainWindow();
    ASSERT_TRUE(main);

    auto change = PendingChanges::begin(account.id);
    EXPECT_FALSE(main->close());
    ASSERT_TRUE(turnUntil([&] { return app.quitGuard().waiting(); }));
    EXPECT_TRUE(main->isVisible());
    // A second close while the grace runs changes nothing.
    EXPECT_FALSE(main->close());
    ASSERT_TRUE(turnUntil([&] { return app.quitGuard().question() != nullptr; }));
    EXPECT_TRUE(main && main->isVisible());
    EXPECT_EQ(app.quitGuard().question()->parentWidget(), main.data());
    QTest::keyClick(app.quitGuard().question(), Qt::Key_Escape);
    EXPECT_FALSE(app.quitGuard().question());
    EXPECT_TRUE(main && main->isVisible());

    // Asked again, and this time quit anyway: the window closes.
    EXPECT_FALSE(main->close());
    ASSERT_TRUE(turnUntil([&] { return app.quitGuard().question() != nullptr; }));
    QMessageBox* question = app.quitGuard().question();
    QAbstractButton* quitAnyway = nullptr;
    for (QAbstractButton* button : question->buttons()) {
        if (button->text() == QStringLiteral("Quit Anyway")) {
            quitAnyway = button;
        }
    }
    ASSERT_NE(quitAnyway, nullptr);
    quitAnyway->click();
    EXPECT_TRUE(turnUntil([&] { return !main || !main->isVisible(); }));
    change.reset();
    settle(app);
}

// Only the close that would end the application asks: the main window
// closes beside another window, and that other window, closed last, goes
// through the question.
TEST_F(QuillpostAppTest, OnlyTheLastWindowClosedAsks) {
    const Account account = addAccount(ProviderKind::imap);
    QuillpostApp app(services());
    QPointer<QWidget> main = app.showMainWindow();
    ASSERT_TRUE(main);
    auto* other = new QWidget;
    other->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> last = other;
    other->show();

    auto change = PendingChanges::begin(account.id);
    EXPECT_TRUE(main->close());
    EXPECT_FALSE(last->close());
    ASSERT_TRUE(turnUntil([&] { return app.quitGuard().waiting(); }));
    EXPECT_TRUE(last && last->isVisible());
    ASSERT_TRUE(turnUntil([&] { return app.quitGuard().question() != nullptr; }));
    EXPECT_EQ(app.quitGuard().question()->parentWidget(), last.data());
    // Escape waits: the window stays until the change has gone.
    QTest::keyClick(app.quitGuard().question(), Qt::Key_Escape);
    EXPECT_TRUE(last && last->isVisible());
    EXPECT_TRUE(app.quitGuard().waiting());

    // The change reaches its server: the application ends without a further
    // question.
    change.reset();
    EXPECT_TRUE(turnUntil([&] { return !last; }));
    EXPECT_FALSE(app.quitGuard().question());
    settle(app);
}

// "Restart Now" ends this instance: with a change still queued it goes
// through the quit question like Ctrl+Q, and the new instance starts only
// once the change has gone (or the user quits anyway).
TEST_F(QuillpostAppTest, RestartingWaitsForTheChangesAsQuittingDoes) {
    const Account account = addAccount(ProviderKind::imap);
    QuillpostApp app(services());
    QPointer<QWidget> main = app.showMainWindow();
    ASSERT_TRUE(main);
    int launches = 0;
    int quits = 0;
    app.setRestartSteps([&] {
        RestartSteps steps;
        steps.closeWindows = [] {
            return true;
        };
        steps.launch = [&](QString&) {
            ++launches;
            return true;
        };
        steps.quit = [&] {
            ++quits;
        };
        return steps;
    });

    auto change = PendingChanges::begin(account.id);
    app.settingsCommands().relaunch();
    EXPECT_TRUE(app.quitGuard().waiting());
    ASSERT_TRUE(turnUntil([&] { return app.quitGuard().question() != nullptr; }));
    EXPECT_EQ(launches, 0) << "restarted with a change still queued";
    QTest::keyClick(app.quitGuard().question(), Qt::Key_Return); // Wait
    EXPECT_EQ(launches, 0);

    change.reset();
    EXPECT_TRUE(turnUntil([&] { return launches == 1; }));
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(app.quitGuard().question());
    settle(app);
}

TEST_F(QuillpostAppTest, ClosingTheMainWindowWithNothingQueuedQuitsAtOnce) {
    addAccount(ProviderKind::imap);
    QuillpostApp app(services());
    QPointer<QWidget> main = app.showMainWindow();
    ASSERT_TRUE(main);
    main->close();
    EXPECT_TRUE(turnUntil([&] { return !main || !main->isVisible(); }));
    EXPECT_FALSE(app.quitGuard().waiting());
    EXPECT_FALSE(app.quitGuard().question());
    settle(app);
}

} // namespace
} // namespace qp::test
