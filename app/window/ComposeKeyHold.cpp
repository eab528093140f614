#include "app/window/ComposeKeyHold.hpp"

#include "app/model/AppModel.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qp {

ComposeKeyHold::ComposeKeyHold(AppModel& model, QWidget& mainPart, QObject* parent)
    : QObject(parent), model_(&model), mainPart_(&mainPart) {
    handOver_.setSingleShot(true);
    handOver_.setInterval(handOverMilliseconds);
    connect(&handOver_, &QTimer::timeout, this, [this] {
        release();
        settle();
    });
    connect(&model, &AppModel::composesPreparingChanged, this, &ComposeKeyHold::preparingChanged);
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // The compose window has the keyboard itself now.
        if (target_ && QApplication::activeWindow() == target_->window()) {
            deliverHeld();
            release();
            handOver_.stop();
            settle();
        }
    });
}

ComposeKeyHold::~ComposeKeyHold() {
    if (active_) {
        qApp->removeEventFilter(this);
    }
}

void ComposeKeyHold::preparingChanged() {
    if (model_ && model_->composesPreparing() > 0) {
        start();
        return;
    }
    // A forward publishes its draft just after its message came; the window
    // it asks for opens in the same turn of the event loop.
    QTimer::singleShot(0, this, &ComposeKeyHold::settle);
}

void ComposeKeyHold::composeOpened(QWidget* window) {
    if (!window) {
        return;
    }
    target_ = window;
    // Only the window waiting for keys: an earlier one closing (after its
    // send, say) must not drop what is held for the next.
    disconnect(targetGone_);
    targetGone_ = connect(window, &QObject::destroyed, this, [this] {
        held_.clear();
        settle();
    });
    start();
    handOver_.start();
    // The window's fields are made; its focused one takes what was typed.
    QTimer::singleShot(0, this, &ComposeKeyHold::deliverHeld);
}

void ComposeKeyHold::start() {
    if (!active_) {
        active_ = true;
        qApp->installEventFilter(this);
    }
}

void ComposeKeyHold::stop() {
    if (active_) {
        active_ = false;
        qApp->removeEventFilter(this);
    }
    held_.clear();
    release();
    handOver_.stop();
}

void ComposeKeyHold::release() {
    disconnect(targetGone_);
    target_ = nullptr;
}

void ComposeKeyHold::settle() {
    const bool preparing = model_ && model_->composesPreparing() > 0;
    if (!preparing && !target_) {
        // Typed for a reply that never came: dropped, never given to the list.
        stop();
    }
}

void ComposeKeyHold::deliver(const Key& key) {
    if (!target_) {
        return;
    }
    QWidget* window = target_->window();
    QWidget* receiver = window->focusWidget() ? window->focusWidget() : window;
    QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text);
    QCoreApplication::sendEvent(receiver, &press);
    QKeyEvent lift(QEvent::KeyRelease, key.key, key.modifiers, key.text);
    QCoreApplication::sendEvent(receiver, &lift);
}

void ComposeKeyHold::deliverHeld() {
    if (!target_) {
        return;
    }
    const std::vector<Key> keys = std::move(held_);
    held_.clear();
    for (const Key& key : keys) {
        deliver(key);
    }
}

bool ComposeKeyHold::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease &&
        type != QEvent::ShortcutOverride && type != QEvent::MouseButtonPress) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || !mainPart_ || widget->window() != mainPart_->window()) {
        return false;
    }
    if (type == QEvent::MouseButtonPress) {
        // The user turned to the main window: it has its keys again, also
        // while a slow server keeps the reply waiting (it opens when it can).
        stop();
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Taken as the widget's own, so no shortcut of the window acts; the
        // press itself then comes here.
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Key typed{key->key(), key->modifiers(), key->text()};
        if (target_ && held_.empty()) {
            deliver(typed);
        } else {
            held_.push_back(typed);
        }
    }
    // Handled: not offered to the widget's parents in turn.
    event->accept();
    return true;
}

} // namespace qp
