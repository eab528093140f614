#pragma once

#include "app/window/ContentView.hpp"
#include "app/window/MainWindow.hpp"
#include "support/EventLoopWait.hpp"
#include "support/WidgetFixture.hpp"

namespace qp::test {

// The widget fixture with the main window's scene registered as the
// application registers it, the stub reader in its detail column.
class MainWindowFixture : public WidgetFixture {
public:
    void start() {
        WidgetFixture::start();
        WindowManager::Scene scene;
        scene.make = [this]() -> QWidget* {
            return new MainWindow(*model, *windows, commands,
                                  DetailPane::Factories{{}, stubReader});
        };
        scene.title = MainWindow::title;
        scene.minimumSize = MainWindow::minimumWindowSize;
        scene.initialSize = MainWindow::initialWindowSize;
        windows->registerScene(WindowManager::mainID, scene);
    }

    MainWindow* openMain() {
        return qobject_cast<MainWindow*>(windows->open(WindowManager::mainID));
    }

    static void closeAndWait(QWidget* window) {
        QPointer<QWidget> guard(window);
        window->close();
        EXPECT_TRUE(waitUntil([&] { return guard.isNull(); }, 5000));
    }
};

} // namespace qp::test
