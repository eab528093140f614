#include "app/quillpost/QuillpostApp.hpp"

#include "app/compose/ComposeTextEdit.hpp"
#include "app/compose/ComposeView.hpp"
#include "app/compose/ComposeWindow.hpp"
#include "app/compose/ContactsService.hpp"
#include "app/menubar/MailCommands.hpp"
#include "app/menubar/MainWindowParts.hpp"
#include "app/model/Preferences.hpp"
#include "app/platform/DesktopPreferences.hpp"
#include "app/platform/LauncherEntryBadge.hpp"
#include "app/platform/LogindWakeSource.hpp"
#include "app/platform/LoopbackBrowserAuthenticator.hpp"
#include "app/platform/SaveFileDialog.hpp"
#include "app/reader/ReaderView.hpp"
#include "app/settings/Restart.hpp"
#include "app/settings/SettingsScenes.hpp"
#include "app/shell/QuitGuard.hpp"
#include "app/shell/WindowManager.hpp"
#include "app/table/AppModelOperations.hpp"
#include "app/window/MainWindow.hpp"

#include <QApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <utility>

namespace qp {

QuillpostApp::QuillpostApp(AppModel::Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    // The last window closed by its title-bar button (or the window
    // manager) ends the application: with changes still on their way to a
    // server, that goes through the quit question, as Ctrl+Q does.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
    detail_.reader = [this](const std::string& messageID, QWidget* parent) -> QWidget* {
        ReaderView::Dependencies dependencies;
        dependencies.model = &model();
        QPointer<AppModel> guard(&model());
        dependencies.message = [guard](const std::string& id) -> std::optional<MessageSummary> {
            return guard ? listedOrOpened(*guard, id) : std::nullopt;
        };
        dependencies.newMessage = [guard](const std::string& to) {
            if (guard) {
                guard->newMessage(to);
            }
        };
        return new ReaderView(std::move(dependencies), messageID, parent);
    };
}

std::optional<MessageSummary> QuillpostApp::listedOrOpened(const AppModel& model,
                                                           const std::string& id) {
    for (const MessageSummary& message : model.messages()) {
        if (message.id == id) {
            return message;
        }
    }
    const auto opened = model.opened().find(id);
    if (opened != model.opened().end()) {
        return opened->second;
    }
    return std::nullopt;
}

QuillpostApp::~QuillpostApp() {
    // The windows (which the manager deletes) hold the model: they go first.
    quitGuard_.reset();
    windows_.reset();
}

AppModel::Services QuillpostApp::desktopServices(const QString& appID, QObject& owner) {
    AppModel::Services services;
    services.preferences = std::make_shared<Preferences>();
    services.badge = std::make_shared<LauncherEntryBadge>(QDBusConnection::sessionBus(), appID);
    services.wake = new LogindWakeSource(QDBusConnection::systemBus(),
                                         QStringLiteral("org.freedesktop.login1"), &owner);
    services.webAuthenticator = std::make_shared<LoopbackBrowserAuthenticator>();
    services.fileDialog = std::make_shared<SaveFileDialog>();
    return services;
}

AppModel& QuillpostApp::model() {
    if (!model_) {
        model_ = std::make_unique<AppModel>(std::move(services_));
        applyDesktopPreferences(model_->preferences());
        // The model asks for windows it needs (the account setup form when
        // an IMAP account must sign in again).
        connect(model_.get(), &AppModel::openWindowRequested, this,
                [this](const QString& id) { windows().open(id); });
    }
    return *model_;
}

ModelCommands& QuillpostApp::commands() {
    if (!commands_) {
        commands_ = ModelCommands::forModel(model());
        commands_->quit = [this] {
            kept_ = nullptr;
            restartOnQuit_ = false;
            quitGuard().request();
        };
    }
    return *commands_;
}

QuitGuard& QuillpostApp::quitGuard() {
    if (!quitGuard_) {
        QuitGuard::Hooks hooks;
        hooks.pending = [this] {
            return model().pendingChanges();
        };
        hooks.accounts = [this] {
            return model().accounts();
        };
        // A message being sent keeps its window until the send returns; a
        // failure it shows is read before the window is asked to close.
        hooks.busy = [] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                const auto* compose = qobject_cast<ComposeWindow*>(window);
                if (compose && compose->isVisible() &&
                    (compose->view().sending() || compose->view().error())) {
                    return true;
                }
            }
            return false;
        };
        // The other windows first: a changed draft asks, and a draft saved
        // is one more change the question below must count.
        hooks.closeWindows = [this] {
            // These closes are the guard's own: they go ahead (or ask).
            const QScopedValueRollback closing(quitting_, true);
            refused_.clear();
            QWidget* main = windows().window(WindowManager::mainID);
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window == main || window == kept_ || !window->isVisible() ||
                    qobject_cast<QMenu*>(window)) {
                    continue;
                }
                if (!window->close()) {
                    refused_.emplace_back(window);
                    return false;
                }
            }
            return true;
        };
        hooks.closing = [this] {
            bool kept = false;
            for (const QPointer<QWidget>& window : refused_) {
                if (!window || !window->isVisible()) {
                    continue;
                }
                const auto* compose = qobject_cast<ComposeWindow*>(window.data());
                if (compose && compose->deciding()) {
                    return QuitGuard::Closing::deciding;
                }
                kept = true;
            }
            return kept ? QuitGuard::Closing::kept : QuitGuard::Closing::closed;
        };
        hooks.quit = [this] {
            // A window that refused (a changed draft) keeps the application.
            const QScopedValueRollback closing(quitting_, true);
            if (std::exchange(restartOnQuit_, false)) {
                restartApp(restartSteps_
                               ? restartSteps_()
                               : RestartSteps::desktop(model(), windows(), stopListener_));
                return;
            }
            MailCommands::quitApplication();
        };
        hooks.window = [this]() -> QWidget* {
            if (kept_ && kept_->isVisible()) {
                return kept_;
            }
            return windows().window(WindowManager::mainID);
        };
        quitGuard_ = std::make_unique<QuitGuard>(std::move(hooks));
    }
    return *quitGuard_;
}

MessageOperations& QuillpostApp::operations() {
    if (!operations_) {
        operations_ = std::make_unique<AppModelOperations>(model());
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
    main.minimumSize = MainWindow::minimumWindowSize;
    main.initialSize = MainWindow::initialWindowSize;
    windows_->registerScene(WindowManager::mainID, std::move(main));

    // One compose window per draft, with the address book for suggestions.
    AppModel* owner = &model();
    ComposeActions actions;
    actions.send = [owner](ComposeDraft draft, std::optional<std::string> html) {
        return owner->send(std::move(draft), std::move(html));
    };
    actions.saveDraft = [owner](ComposeDraft draft, std::optional<std::string> html) {
        return owner->saveDraft(std::move(draft), std::move(html));
    };
    ComposeWindow::registerWith(*windows_, std::move(actions), ContactsService::shared());

    registerSettingsScenes(
        *windows_, model(), [this] { return settingsCommands(); }, [this] { return commands(); });
}

SettingsCommands& QuillpostApp::settingsCommands() {
    if (!settingsCommands_) {
        settingsCommands_ = SettingsCommands::forModel(model(), windows().opener());
        settingsCommands_->relaunch = [this] {
            // Restarting ends this instance: what is still on its way to a
            // server, a message being sent and a changed draft go through
            // the quit guard first, as for Ctrl+Q.
            kept_ = nullptr;
            restartOnQuit_ = true;
            quitGuard().request();
        };
    }
    return *settingsCommands_;
}

namespace {

// Whether closing `closing` ends the application: no other window that
// counts for quitting on the last window closed is shown.
bool lastWindow(const QWidget* closing) {
    if (!QApplication::quitOnLastWindowClosed()) {
        return false;
    }
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        if (window == closing || !window->isVisible() || window->parentWidget() ||
            !window->testAttribute(Qt::WA_QuitOnClose) || qobject_cast<const QMenu*>(window)) {
            continue;
        }
        const Qt::WindowType type = window->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) {
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

bool QuillpostApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Close || quitting_) {
        return QObject::eventFilter(watched, event);
    }
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || !lastWindow(window)) {
        return QObject::eventFilter(watched, event);
    }
    QuitGuard& guard = quitGuard();
    if (!guard.waiting() && !guard.question() && !guard.pending()) {
        // Nothing on its way to a server: the last window closes and the
        // application ends, as always.
        return QObject::eventFilter(watched, event);
    }
    // The window stays while the guard waits or asks; quitting anyway closes
    // it, once this close has ended (a close within a close is not done).
    event->ignore();
    QMetaObject::invokeMethod(
        this,
        [this, kept = QPointer<QWidget>(window)] {
            kept_ = kept;
            restartOnQuit_ = false;
            quitGuard().request();
        },
        Qt::QueuedConnection);
    return true;
}

QWidget* QuillpostApp::showMainWindow() {
    return windows().open(WindowManager::mainID);
}

} // namespace qp
