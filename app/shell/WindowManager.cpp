#include "app/shell/WindowManager.hpp"

#include "app/model/AppModel.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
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

void WindowManager::placeOverMain(QWidget& window, int cascade, const QWidget* below) const {
    // Left alone, window managers put new windows wherever they like (some in
    // a corner, partly off-screen); a new window belongs over the window it
    // was opened from. Each further compose window steps down and right, so
    // none hides another's title.
    const QWidget* main = this->window(mainID);
    if (!main || !main->isVisible()) {
        return;
    }
    const QRect anchor = main->frameGeometry();
    // The new window's frame is not known before it is shown; the main
    // window's tells what the window manager adds around a window.
    const QSize decoration = anchor.size() - main->size();
    QRect frame(QPoint(0, 0),
                window.size().expandedTo(window.minimumSizeHint()) + decoration.expandedTo({0, 0}));
    frame.moveCenter(anchor.center());
    if (below) {
        const QRect part(below->mapToGlobal(QPoint(0, 0)), below->size());
        frame.moveCenter(QPoint(part.center().x(), frame.center().y()));
        frame.moveTop(part.bottom() + 1 + inSightGap);
    }
    frame.translate(QPoint(cascadeStep, cascadeStep) * (cascade % maxCascade));
    if (const QScreen* screen = main->screen()) {
        frame = keptWithin(frame, screen->availableGeometry());
    }
    window.move(frame.topLeft());
}

QRect WindowManager::keptWithin(QRect frame, const QRect& room) {
    frame.moveLeft(std::clamp(frame.left(), room.left(),
                              std::max(room.left(), room.right() - frame.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), room.top(),
                             std::max(room.top(), room.bottom() - frame.height() + 1)));
    return frame;
}

bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
    // A window whose height follows its content (a section opened) grows
    // downwards; one placed low must then move up to stay on its screen. A
    // size that comes from outside (the user dragging an edge, the window
    // manager) is left alone: moved during a drag, the window would climb the
    // screen under the pointer.
    if (event->type() == QEvent::Resize && !event->spontaneous()) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window && window->isVisible() && window->screen()) {
            const QRect frame = window->frameGeometry();
            const QRect kept = keptWithin(frame, window->screen()->availableGeometry());
            if (kept.topLeft() != frame.topLeft()) {
                window->move(kept.topLeft());
            }
        }
    }
    return QObject::eventFilter(watched, event);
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
    const QWidget* main = this->window(mainID);
    if (scene->second.leavesInSight && inSight_ && inSight_->isVisible() && main &&
        inSight_->window() == main) {
        window->adjustSize();
        placeOverMain(*window, 0, inSight_);
        window->installEventFilter(this);
    } else if (scene->second.centred) {
        window->adjustSize();
        QScreen* screen = QGuiApplication::primaryScreen();
        if (main && main->isVisible()) {
            screen = main->screen();
        }
        if (screen) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    } else if (id != mainID) {
        placeOverMain(*window, 0);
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
    placeOverMain(*window, composeWindowCount());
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

void WindowManager::keepInSight(QWidget* part) {
    inSight_ = part;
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
