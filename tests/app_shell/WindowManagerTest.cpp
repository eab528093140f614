/*
 * Tests WindowManager through the `windows` and `model` members of WidgetFixture. Compose windows
 * are keyed by a draft id. They open only while that id has a seed in model->composeSeeds(), are
 * built by the factory registered in SetUp, and take their seed with them when closed. Single
 * windows come from registered Scenes: make builds one, title, centred and the two sizes configure
 * it, and open() raises an existing window rather than rebuilding it. The tests also check
 * placement: new windows go over the main window, and compose windows cascade by
 * WindowManager::cascadeStep.
 */
#include "support/EventLoopWait.hpp"
#include "support/WidgetFixture.hpp"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <cstdlib>

namespace qp::test {
namespace {

// The compose factory records each id it is asked to build in `made`, so tests can tell a raised
// window from a new one.
class WindowManagerTest : public WidgetFixture {
protected:
    void SetUp() override {
        start();
        windows->registerCompose([this](const UUID& id, const ComposeDraft& draft) -> QWidget* {
            made.push_back(id);
            auto* window = new QMainWindow;
            window->setWindowTitle(QString::fromStdString(draft.subject));
            return window;
        });
    }

    // A fresh random id per call keeps drafts apart. openCompose finds the draft only through this
    // entry in the model's seed map.
    UUID seed(const std::string& subject) {
        ComposeDraft draft;
        draft.id = UUID::random();
        draft.subject = subject;
        model->composeSeeds()[draft.id] = draft;
        return draft.id;
    }

    // The QPointer turns null once the widget is destroyed. Waiting up to 5 s allows for a
    // deletion that only happens after close() has returned.
    static void closeAndWait(QWidget* window) {
        QPointer<QWidget> guard(window);
        window->close();
        EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }, 5000));
    }

    // Ids in the order the factory built them, one entry per build.
    std::vector<UUID> made;
};

TEST_F(WindowManagerTest, ComposeWindowsFollowTheirSeeds) {
    const UUID id = seed("Hello");
    QWidget* window = windows->openCompose(id);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Hello"));
    // The factory sets no size, so 680 by 560 is what the manager gives a compose window.
    EXPECT_EQ(window->size(), QSize(680, 560));
    // The seed stays while its window is open, so a rebuilt content finds it.
    EXPECT_EQ(model->composeSeeds().count(id), 1U);

    // Opening the same id again raises that window; no second one.
    EXPECT_EQ(windows->openCompose(id), window);
    // A second open of the same id did not call the factory.
    EXPECT_EQ(made.size(), 1U);
    EXPECT_EQ(windows->composeWindowCount(), 1);

    // The seed goes with the window; the same id then opens nothing.
    closeAndWait(window);
    EXPECT_EQ(model->composeSeeds().count(id), 0U);
    // With its seed gone, the id behaves like one that never had a seed.
    EXPECT_EQ(windows->openCompose(id), nullptr);
    EXPECT_EQ(windows->composeWindowCount(), 0);
    EXPECT_EQ(made.size(), 1U);
}

// With no seed, the factory is never called, so `made` stays empty.
TEST_F(WindowManagerTest, AnIdWithoutASeedOpensNoWindow) {
    EXPECT_EQ(windows->openCompose(UUID::random()), nullptr);
    EXPECT_TRUE(made.empty());
}

TEST_F(WindowManagerTest, OneWindowPerDraft) {
    const UUID first = seed("One");
    const UUID second = seed("Two");
    QWidget* a = windows->openCompose(first);
    QWidget* b = windows->openCompose(second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(windows->composeWindowCount(), 2);
    // Closing one compose window removes only that draft's seed.
    closeAndWait(a);
    // The other draft's seed and window are untouched.
    EXPECT_EQ(model->composeSeeds().count(first), 0U);
    EXPECT_EQ(model->composeSeeds().count(second), 1U);
    EXPECT_EQ(windows->composeWindow(second), b);
}

TEST_F(WindowManagerTest, SingleWindowsAreMadeOnceAndRaised) {
    int builds = 0;
    WindowManager::Scene scene;
    scene.make = [&]() -> QWidget* {
        ++builds;
        return new QWidget;
    };
    scene.title = QStringLiteral("Account Setup");
    scene.centred = true;
    windows->registerScene(WindowManager::imapSetupID, scene);

    // opener() returns a callable that opens a scene by id. Its result is not returned here, so
    // the window is fetched through window().
    const auto open = windows->opener();
    open(WindowManager::imapSetupID);
    QWidget* window = windows->window(WindowManager::imapSetupID);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Account Setup"));
    EXPECT_TRUE(window->isVisible());
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    // The frame's centre may sit up to 6 pixels (Manhattan distance) from the centre of the
    // available screen area.
    EXPECT_LE((window->frameGeometry().center() - centre).manhattanLength(), 6);

    // A second open returns the window already built and does not call make again.
    EXPECT_EQ(windows->open(WindowManager::imapSetupID), window);
    EXPECT_EQ(builds, 1);

    // Closed, it is made anew the next time.
    closeAndWait(window);
    // Once the window is destroyed, window() forgets it, and the next open builds from scratch.
    EXPECT_EQ(windows->window(WindowManager::imapSetupID), nullptr);
    ASSERT_NE(windows->open(WindowManager::imapSetupID), nullptr);
    EXPECT_EQ(builds, 2);
}

TEST_F(WindowManagerTest, SceneSizesApply) {
    WindowManager::Scene scene;
    scene.make = [] {
        return new QWidget;
    };
    scene.minimumSize = QSize(800, 480);
    scene.initialSize = QSize(1180, 720);
    windows->registerScene(WindowManager::mainID, scene);
    QWidget* window = windows->open(WindowManager::mainID);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->minimumSize(), QSize(800, 480));
    EXPECT_EQ(window->size(), QSize(1180, 720));
    window->resize(400, 300);
    // A resize below the minimum is clamped. Asking for 400 by 300 leaves the window at 800 by
    // 480.
    EXPECT_EQ(window->size(), QSize(800, 480));
}

TEST_F(WindowManagerTest, NewWindowsOpenOverTheMainWindowOnItsScreen) {
    // Compose windows small enough to step on the test's small screen.
    windows->registerCompose([](const UUID&, const ComposeDraft&) -> QWidget* {
        auto* window = new QMainWindow;
        // The maximum size keeps each cascaded compose window small enough to fit inside the test
        // screen.
        window->setMaximumSize(240, 160);
        return window;
    });
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    WindowManager::Scene main;
    main.make = [] {
        return new QWidget;
    };
    // At half the screen, the main window still fits when it is moved to a third of the way in. On
    // a 1200 by 900 area it is 600 by 450 at (400, 300), with its centre near (700, 525).
    main.initialSize = QSize(screen.width() / 2, screen.height() / 2);
    windows->registerScene(WindowManager::mainID, main);
    WindowManager::Scene settings;
    settings.make = [] {
        auto* window = new QWidget;
        // The settings window has a fixed size, so its centre can be compared with the main
        // window's centre.
        window->setFixedSize(200, 150);
        return window;
    };
    windows->registerScene(WindowManager::settingsID, settings);

    QWidget* mainWindow = windows->open(WindowManager::mainID);
    ASSERT_NE(mainWindow, nullptr);
    mainWindow->move(screen.topLeft() + QPoint(screen.width() / 3, screen.height() / 3));
    const QPoint mainCentre = mainWindow->frameGeometry().center();

    QWidget* settingsWindow = windows->open(WindowManager::settingsID);
    ASSERT_NE(settingsWindow, nullptr);
    // (Within what a window frame adds.)
    EXPECT_LE((settingsWindow->frameGeometry().center() - mainCentre).manhattanLength(), 12);

    // Compose windows: the first over the main window, each further one
    // stepped down and right; all on the main window's screen.
    QWidget* first = windows->openCompose(seed("one"));
    QWidget* second = windows->openCompose(seed("two"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Cascading must never push a window off the available area. The message shows the window's
    // position if it does.
    for (QWidget* window : {first, second}) {
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << window->x() << "," << window->y();
    }
    EXPECT_LE(std::abs(first->frameGeometry().center().x() - mainCentre.x()), 12);
    // Each further compose window moves right by exactly cascadeStep.
    EXPECT_EQ(second->x() - first->x(), WindowManager::cascadeStep);
    // Checks only that the second window is not higher than the first.
    EXPECT_GT(second->y(), first->y() - 1);
}

TEST_F(WindowManagerTest, UnknownScenesOpenNothing) {
    // An id with no registered scene opens nothing.
    EXPECT_EQ(windows->open(QStringLiteral("nowhere")), nullptr);
    WindowManager::Scene empty;
    // A Scene with no make function is registered, yet opening it still returns nothing.
    windows->registerScene(WindowManager::settingsID, empty);
    EXPECT_EQ(windows->open(WindowManager::settingsID), nullptr);
}

} // namespace
} // namespace qp::test
