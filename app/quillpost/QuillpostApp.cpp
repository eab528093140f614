#include "app/quillpost/QuillpostApp.hpp"

#include "app/model/Preferences.hpp"
#include "app/platform/DesktopPreferences.hpp"
#include "app/platform/LauncherEntryBadge.hpp"
#include "app/platform/LogindWakeSource.hpp"
#include "app/settings/Restart.hpp"
#include "app/settings/SettingsScenes.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/window/MainWindow.hpp"

#include <QDBusConnection>

namespace qp {

QuillpostApp::QuillpostApp(AppModel::Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

QuillpostApp::~QuillpostApp() {
    // The windows (which the manager deletes) hold the model: they go first.
    windows_.reset();
}

AppModel::Services QuillpostApp::desktopServices(const QString& appID, QObject& owner) {
    AppModel::Services services;
    services.preferences = std::make_shared<Preferences>();
    services.badge = std::make_shared<LauncherEntryBadge>(QDBusConnection::sessionBus(), appID);
    services.wake = new LogindWakeSource(QDBusConnection::systemBus(),
                                         QStringLiteral("org.freedesktop.login1"), &owner);
    return services;
}

AppModel& QuillpostApp::model() {
    if (!model_) {
        model_ = std::make_unique<AppModel>(std::move(services_));
        applyDesktopPreferences(model_->preferences());
    }
    return *model_;
}

ModelCommands& QuillpostApp::commands() {
    if (!commands_) {
        commands_ = ModelCommands::forModel(model());
    }
    return *commands_;
}

WindowManager& QuillpostApp::windows() {
    if (!windows_) {
        windows_ = std::make_unique<WindowManager>(model());
        registerScenes();
    }
    return *windows_;
}

void QuillpostApp::registerScenes() {
    WindowManager::Scene main;
    main.make = [this]() -> QWidget* {
        return new MainWindow(model(), windows(), commands(), detail_);
    };
    main.title = MainWindow::title;
    main.minimumSize = MainWindow::minimumWindowSize;
    main.initialSize = MainWindow::initialWindowSize;
    windows_->registerScene(WindowManager::mainID, std::move(main));

    registerSettingsScenes(
        *windows_, model(), [this] { return settingsCommands(); }, [this] { return commands(); });
}

SettingsCommands& QuillpostApp::settingsCommands() {
    if (!settingsCommands_) {
        settingsCommands_ = SettingsCommands::forModel(model(), windows().opener());
        settingsCommands_->relaunch = [this] {
            restartApp(RestartSteps::desktop(model(), windows(), stopListener_));
        };
    }
    return *settingsCommands_;
}

QWidget* QuillpostApp::showMainWindow() {
    return windows().open(WindowManager::mainID);
}

} // namespace qp
