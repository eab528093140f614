#pragma once

// Waiting for a window the way the app waits: with the event loop running.

#include "support/EventLoopWait.hpp"

#include <QWidget>
#include <QWindow>

namespace qp::test {

inline bool waitExposed(QWidget& widget, int timeoutMs = 10000) {
    return waitUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); },
                     timeoutMs);
}

inline bool waitActive(QWidget& widget, int timeoutMs = 10000) {
    return waitUntil([&] { return widget.isActiveWindow(); }, timeoutMs);
}

} // namespace qp::test
