#include "app/settings/IMAPSetupView.hpp"
#include "app/settings/SettingsScenes.hpp"
#include "app/window/WelcomeView.hpp"
#include "app_window/MainWindowFixture.hpp"
#include "support/ScreenshotCheck.hpp"
#include "support/WindowWait.hpp"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

namespace qp::test {
namespace {

class WelcomeSetupTest : public MainWindowFixture {
protected:
    void start() {
        MainWindowFixture::start();
        registerSettingsScenes(
            *windows, *model, [] { return SettingsCommands{}; }, [this] { return commands; });
    }

    // The main window shown at `position` on the screen, as a window manager
    // would put it.
    MainWindow* openMainAt(const QPoint& position) {
        MainWindow* window = openMain();
        if (!window) {
            return nullptr;
        }
        window->move(position);
        EXPECT_TRUE(waitExposed(*window, 5000));
        EXPECT_TRUE(waitUntil([&] { return window->pos() == position; }, 5000));
        return window;
    }

    // The account setup window, opened with a click on the welcome screen's
    // button, once it is shown.
    IMAPSetupView* openSetup(MainWindow& main) {
        QTest::mouseClick(main.content()->welcome()->imapButton(), Qt::LeftButton);
        auto* setup = qobject_cast<IMAPSetupView*>(windows->window(WindowManager::imapSetupID));
        EXPECT_NE(setup, nullptr);
        if (setup) {
            EXPECT_TRUE(waitExposed(*setup, 5000));
        }
        return setup;
    }

    // The setup window of a main window at the screen's bottom edge: no room
    // below the welcome content, so it sits at the bottom edge too.
    IMAPSetupView* openSetupLow() {
        const QRect room = screenRoom();
        start();
        MainWindow* main = openMainAt(
            QPoint(room.left() + 20, room.bottom() + 1 - MainWindow::initialWindowSize.height()));
        return main ? openSetup(*main) : nullptr;
    }

    static QRect globalRect(const QWidget& widget) {
        return {widget.mapToGlobal(QPoint(0, 0)), widget.size()};
    }

    static QRect screenRoom() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WelcomeSetupTest, SetupLeavesTheWelcomeContentInSight) {
    const QRect room = screenRoom();
    ASSERT_EQ(room.size(), QSize(1280, 1024));
    const QSize mainSize = MainWindow::initialWindowSize;
    const struct {
        const char* name;
        QPoint position;
    } places[] = {
        {"centred", room.center() - QPoint(mainSize.width() / 2, mainSize.height() / 2)},
        {"top left", room.topLeft()},
        {"high and right", QPoint(room.right() + 1 - mainSize.width(), room.top() + 40)},
    };
    start();
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        MainWindow* main = openMainAt(place.position);
        ASSERT_NE(main, nullptr);
        WelcomeView* welcome = main->content()->welcome();
        ASSERT_TRUE(welcome->isVisible());
        IMAPSetupView* setup = openSetup(*main);
        ASSERT_NE(setup, nullptr);

        const QRect frame = setup->frameGeometry();
        EXPECT_TRUE(room.contains(frame));
        // The greeting, the description, every button and the note stay in
        // sight; the window sits over the main window's lower part.
        EXPECT_FALSE(frame.intersects(globalRect(*welcome->content())));
        for (QWidget* part : welcome->content()->findChildren<QWidget*>()) {
            EXPECT_FALSE(part->isVisible() && frame.intersects(globalRect(*part)))
                << part->metaObject()->className();
        }
        EXPECT_TRUE(frame.intersects(main->frameGeometry()));
        EXPECT_NEAR(frame.center().x(), globalRect(*welcome->content()).center().x(), 2);

        closeAndWait(setup);
        closeAndWait(main);
    }
}

TEST_F(WelcomeSetupTest, SetupStaysOnScreenWhenItGrows) {
    const QRect room = screenRoom();
    IMAPSetupView* setup = openSetupLow();
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(room.contains(setup->frameGeometry()));
    const int height = setup->height();

    QToolButton* servers = nullptr;
    for (QToolButton* button : setup->findChildren<QToolButton*>()) {
        if (button->text() == QStringLiteral("Server Settings")) {
            servers = button;
        }
    }
    ASSERT_NE(servers, nullptr);
    QTest::mouseClick(servers, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return setup->height() > height; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return room.contains(setup->frameGeometry()); }, 5000))
        << setup->y() << " + " << setup->frameGeometry().height();
}

TEST_F(WelcomeSetupTest, SetupResizedFromOutsideStaysWhereItIs) {
    // Low on the screen; the user drags the bottom edge down past
    // the screen's room (over a panel). The window manager resizes the window
    // through the platform, as this resize does.
    const QRect room = screenRoom();
    IMAPSetupView* setup = openSetupLow();
    ASSERT_NE(setup, nullptr);
    const QPoint position = setup->pos();
    const int height = setup->height() + 80;
    ASSERT_GT(setup->frameGeometry().top() + height, room.bottom());
    setup->windowHandle()->resize(setup->width(), height);
    ASSERT_TRUE(waitUntil([&] { return setup->height() == height; }, 5000));
    runFor(200);
    EXPECT_EQ(setup->pos(), position);
}

TEST_F(WelcomeSetupTest, WithAnAccountSetupIsCentredOnTheScreen) {
    addAccount(ProviderKind::imap, "grace@example.test");
    start();
    MainWindow* main = openMainAt(screenRoom().topLeft());
    ASSERT_NE(main, nullptr);
    ASSERT_FALSE(main->content()->welcome()->isVisible());
    windows->open(WindowManager::imapSetupID);
    QWidget* setup = windows->window(WindowManager::imapSetupID);
    ASSERT_NE(setup, nullptr);
    ASSERT_TRUE(waitExposed(*setup, 5000));
    EXPECT_LE((setup->frameGeometry().center() - screenRoom().center()).manhattanLength(), 6);
}

TEST_F(WelcomeSetupTest, Screenshots) {
    // Both windows as the screen shows them, at two text sizes.
    start();
    const QRect room = screenRoom();
    const QSize mainSize = MainWindow::initialWindowSize;
    MainWindow* main =
        openMainAt(room.center() - QPoint(mainSize.width() / 2, mainSize.height() / 2));
    ASSERT_NE(main, nullptr);
    IMAPSetupView* setup = openSetup(*main);
    ASSERT_NE(setup, nullptr);
    for (double size : {13.0, 20.0}) {
        preferences->setValue(QStringLiteral("textSize"), size);
        QApplication::processEvents();
        const QRect both = main->frameGeometry().united(setup->frameGeometry());
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, both.x(), both.y(), both.width(), both.height());
        QLabel picture;
        picture.setPixmap(shot);
        picture.resize(shot.size());
        shootWindow(picture, QStringLiteral("welcome-with-setup-%1").arg(size),
                    QStringLiteral(QP_SCREENSHOT_DIR));
    }
}

} // namespace
} // namespace qp::test
