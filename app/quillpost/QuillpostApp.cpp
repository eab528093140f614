#include "app/quillpost/QuillpostApp.hpp"

#include "app/menubar/MailCommands.hpp"
#include "app/menubar/MainWindowParts.hpp"
#include "app/model/Preferences.hpp"
#include "app/platform/DesktopPreferences.hpp"
#include "app/platform/LauncherEntryBadge.hpp"
#include "app/platform/LogindWakeSource.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/AppModelOperations.hpp"
#include "app/window/MainWindow.hpp"

#include <QDBusConnection>

namespace qp {

QuillpostApp::QuillpostApp(AppModel::Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

QuillpostApp::~QuillpostApp() {
    // The windows (which the manager deletes) hold the model: they go first.
    windows_.reset();
}

AppModel::Services QuillpostApp::desktopServices(const QString& appID) {
    AppModel::Services services;
    services.preferences = std::make_shared<Preferences>();
    services.badge = std::make_shared<LauncherEntryBadge>(QDBusConnection::sessionBus(), appID);
    services.wake = new LogindWakeSource();
    return services;
}

AppModel& QuillpostApp::model() {
    if (!model_) {
        QPointer<WakeSource> wake = services_.wake;
        model_ = std::make_unique<AppModel>(std::move(services_));
        if (wake && !wake->parent()) {
            wake->setParent(model_.get());
        }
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

MessageOperations& QuillpostApp::operations() {
    if (!operations_) {
        operations_ = std::make_unique<AppModelOperations>(model(), windows().opener(),
                                                           [this](ProviderKind kind) {
                                                               if (commands().signIn) {
                                                                   commands().signIn(kind);
                                                               }
                                                           });
    }
    return *operations_;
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
        if (!detail_.messageTable) {
            detail_.messageTable = messageTableFactory(model(), operations());
        }
        auto* window = new MainWindow(model(), windows(), commands(), detail_);
        installMailCommands(*window, model(), operations(), commands(), windows().opener());
        return window;
    };
    main.title = MainWindow::title;
    main.minimumSize = MainWindow::minimumSize;
    main.initialSize = MainWindow::initialSize;
    windows_->registerScene(WindowManager::mainID, std::move(main));

    // The account setup form and the settings window register their
    // contents here; the setup window is centred on the screen.
    WindowManager::Scene setup;
    setup.title = QStringLiteral("Account Setup");
    setup.centred = true;
    windows_->registerScene(WindowManager::imapSetupID, std::move(setup));
    WindowManager::Scene settings;
    windows_->registerScene(WindowManager::settingsID, std::move(settings));
}

QWidget* QuillpostApp::showMainWindow() {
    return windows().open(WindowManager::mainID);
}

} // namespace qp
