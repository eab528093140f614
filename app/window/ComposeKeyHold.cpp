#include "app/window/ComposeKeyHold.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace qp {

namespace {

bool isModifierAlone(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
        return true;
    default:
        return false;
    }
}

// A key the windows act on as a command rather than text a compose window
// would take.
bool isCommand(const QKeyEvent& key) {
    return key.key() == Qt::Key_Escape ||
           (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

ComposeKeyHold::ComposeKeyHold(AppModel& model, QWidget& mainPart, QObject* parent)
    : QObject(parent), model_(&model), mainPart_(&mainPart) {
    handOver_.setSingleShot(true);
    handOver_.setInterval(handOverMilliseconds);
    connect(&handOver_, &QTimer::timeout, this, [this] {
        release();
        settle();
    });
    limit_.setSingleShot(true);
    limit_.setInterval(holdLimit);
    connect(&limit_, &QTimer::timeout, this, [this] {
        // The window is not coming soon: the main window has its keys again,
        // and what was typed for the window is dropped.
        holding_ = false;
        if (!target_) {
            held_.clear();
        }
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
    const int preparing = model_ ? model_->composesPreparing() : 0;
    const bool begun = preparing > preparing_;
    preparing_ = preparing;
    if (begun) {
        start();
        holding_ = true;
        limit_.start();
        return;
    }
    if (preparing == 0) {
        // A forward publishes its draft just after its message came; the
        // window it asks for opens in the same turn of the event loop.
        QTimer::singleShot(0, this, &ComposeKeyHold::settle);
    }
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
    holding_ = false;
    limit_.stop();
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
    holding_ = false;
    limit_.stop();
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
        // Typed for a reply that never came: dropped, never given to the
        // list. The keys of the same burst that follow (the user types on
        // when the reply fails at once) are dropped too until the hold's
        // time is over.
        held_.clear();
        if (!holding_) {
            stop();
        }
    }
}

void ComposeKeyHold::giveUp() {
    held_.clear();
    holding_ = false;
    limit_.stop();
    if (model_) {
        model_->giveUpComposes();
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
    if (!widget || !mainPart_) {
        return false;
    }
    const bool preparing = model_ && model_->composesPreparing() > 0;
    if (type == QEvent::MouseButtonPress) {
        // A click anywhere: the user turned to something else.
        if (preparing) {
            giveUp();
        }
        // In the main window, it has its keys again at once.
        if (widget->window() == mainPart_->window()) {
            stop();
        }
        return false;
    }
    if (widget->window() != mainPart_->window()) {
        return false;
    }
    return keyEvent(event);
}

bool ComposeKeyHold::keyEvent(QEvent* event) {
    const QEvent::Type type = event->type();
    auto* key = static_cast<QKeyEvent*>(event);
    const bool preparing = model_ && model_->composesPreparing() > 0;
    if (isModifierAlone(key->key())) {
        return false;
    }
    if (isCommand(*key)) {
        if (key->key() == Qt::Key_Escape && preparing) {
            // This Escape means "not that reply after all", and nothing else.
            if (type == QEvent::KeyPress) {
                giveUp();
            }
            event->accept();
            return true;
        }
        // Another command: it acts at once, and what was on its way is
        // given up.
        if (preparing && type != QEvent::KeyRelease) {
            giveUp();
        }
        return false;
    }
    if (!holding()) {
        // The hold has ended while the server still keeps the message: the
        // key acts where it was typed, and the user has moved on.
        if (preparing && type != QEvent::KeyRelease) {
            giveUp();
        }
        return false;
    }
    if (type == QEvent::ShortcutOverride) {
        // Taken as the widget's own, so no shortcut of the window acts; the
        // press itself then comes here.
        event->accept();
        return true;
    }
    if (type == QEvent::KeyPress) {
        const Key typed{key->key(), key->modifiers(), key->text()};
        if (target_ && held_.empty()) {
            deliver(typed);
        } else if (preparing || target_) {
            held_.push_back(typed);
        }
    }
    // Handled: not offered to the widget's parents in turn.
    event->accept();
    return true;
}

} // namespace qp
