#include "app/shell/WindowManager.hpp"

#include "app/model/AppModel.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <utility>

namespace qp {

WindowManager::WindowManager(AppModel& model, QObject* parent) : QObject(parent), model_(&model) {}

WindowManager::~WindowManager() {
    // Windows still open when the application ends go before the model.
    // Taken out first: a window going away removes itself from the maps.
    const auto windows = std::exchange(windows_, {});
    const auto composeWindows = std::exchange(composeWindows_, {});
    for (const auto& [id, window] : windows) {
        delete window.data();
    }
    for (const auto& [id, window] : composeWindows) {
        delete window.data();
    }
}

AppModel& WindowManager::model() const {
    return *model_;
}

void WindowManager::registerScene(const QString& id, Scene scene) {
    scenes_[id] = std::move(scene);
}

void WindowManager::registerCompose(ComposeFactory make) {
    composeFactory_ = std::move(make);
}

void WindowManager::present(QWidget* window) {
    if (window->isMinimized()) {
        window->showNormal();
    } else {
        window->show();
    }
    window->raise();
    window->activateWindow();
}

QWidget* WindowManager::open(const QString& id) {
    if (QWidget* existing = window(id)) {
        present(existing);
        return existing;
    }
    const auto scene = scenes_.find(id);
    if (scene == scenes_.end() || !scene->second.make) {
        return nullptr;
    }
    QWidget* window = scene->second.make();
    if (!window) {
        return nullptr;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (!scene->second.title.isEmpty()) {
        window->setWindowTitle(scene->second.title);
    }
    if (scene->second.minimumSize.isValid()) {
        window->setMinimumSize(scene->second.minimumSize);
    }
    if (scene->second.initialSize.isValid()) {
        window->resize(scene->second.initialSize);
    }
    if (scene->second.centred) {
        window->adjustSize();
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    windows_[id] = window;
    present(window);
    emit windowOpened(id, window);
    return window;
}

QWidget* WindowManager::openCompose(const UUID& draftID) {
    if (QWidget* existing = composeWindow(draftID)) {
        present(existing);
        return existing;
    }
    if (!model_ || !composeFactory_) {
        return nullptr;
    }
    const auto seed = model_->composeSeeds().find(draftID);
    if (seed == model_->composeSeeds().end()) {
        return nullptr;
    }
    QWidget* window = composeFactory_(draftID, seed->second);
    if (!window) {
        return nullptr;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    if (window->windowTitle().isEmpty()) {
        window->setWindowTitle(QStringLiteral("New Message"));
    }
    window->resize(composeInitialSize);
    composeWindows_[draftID] = window;
    QPointer<AppModel> model = model_;
    connect(window, &QObject::destroyed, this, [this, model, draftID] {
        composeWindows_.erase(draftID);
        if (model) {
            model->composeSeeds().erase(draftID);
        }
    });
    present(window);
    emit windowOpened(composeID, window);
    return window;
}

QWidget* WindowManager::window(const QString& id) const {
    const auto found = windows_.find(id);
    return found == windows_.end() ? nullptr : found->second.data();
}

QWidget* WindowManager::composeWindow(const UUID& draftID) const {
    const auto found = composeWindows_.find(draftID);
    return found == composeWindows_.end() ? nullptr : found->second.data();
}

int WindowManager::composeWindowCount() const {
    int count = 0;
    for (const auto& [id, window] : composeWindows_) {
        count += window ? 1 : 0;
    }
    return count;
}

std::function<void(const QString&)> WindowManager::opener() {
    QPointer<WindowManager> self(this);
    return [self](const QString& id) {
        if (self) {
            self->open(id);
        }
    };
}

} // namespace qp
