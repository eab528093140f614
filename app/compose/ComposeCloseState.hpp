#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace qp {

// Through this a compose view closes its own window after a send, a saved
// draft or a discard, without being asked again. It refers to the window
// weakly.
struct ComposeCloseState {
    bool finished = false;
    QPointer<QWidget> window;

    // Marks the state finished and closes the window on the next turn of the
    // event loop (nothing without a window).
    void finish() {
        finished = true;
        if (QWidget* target = window) {
            QTimer::singleShot(0, target, [target] { target->close(); });
        }
    }
};

} // namespace qp
