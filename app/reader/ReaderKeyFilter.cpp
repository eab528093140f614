/*
 * Closes the reader on Escape, or on a plain "u" while the single-key callback says yes, in any
 * widget passed to watch. Each key is claimed twice: first its ShortcutOverride, then the KeyPress
 * that follows it, and close runs only on the KeyPress.
 */
#include "app/reader/ReaderKeyFilter.hpp"

#include <QKeyEvent>
#include <QWidget>
#include <algorithm>

namespace qp {

ReaderKeyFilter::ReaderKeyFilter(std::function<bool()> singleKeyShortcuts,
                                 std::function<void()> close, QObject* parent)
    : QObject(parent), singleKeyShortcuts_(std::move(singleKeyShortcuts)),
      close_(std::move(close)) {}

void ReaderKeyFilter::watch(QWidget* widget) {
    if (!widget || std::find(watched_.begin(), watched_.end(), widget) != watched_.end()) {
        return;
    }
    // Widgets destroyed since they were watched leave null guards behind; these are dropped here
    // so the list does not grow.
    watched_.erase(std::remove(watched_.begin(), watched_.end(), nullptr), watched_.end());
    watched_.emplace_back(widget);
    widget->installEventFilter(this);
}

bool ReaderKeyFilter::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool escape = key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier;
    // The callback is asked only for an unmodified "u", so no other key depends on it.
    const bool u = key->key() == Qt::Key_U && modifiers == Qt::NoModifier && singleKeyShortcuts_();
    if (!escape && !u) {
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // ours: no shortcut of the window takes it
        return true;
    }
    close_();
    return true;
}

} // namespace qp
