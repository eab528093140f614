#pragma once

// Waiting in a test the way the app waits: the Qt event loop turns (timers,
// queued calls and coroutines run) until a condition holds. The GUI thread
// never sleeps between checks.

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

namespace qp::test {

// True once `done` holds; false when `limit` passes first.
inline bool turnEventLoopUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer check;
    check.setInterval(10);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    check.start();
    loop.exec();
    return done();
}

// As turnEventLoopUntil, with the limit in milliseconds (5 s unless given).
inline bool spinUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    return turnEventLoopUntil(done, std::chrono::milliseconds(milliseconds));
}

// Runs the events already queued (and those they queue) for a short while.
inline void settleEvents(int milliseconds = 50) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace qp::test
