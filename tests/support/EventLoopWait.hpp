#pragma once

// Waits the way the application waits: runs the event loop (no sleeping of
// the GUI thread between checks) until a condition holds or time is up.

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <functional>

namespace qp::test {

// True when `done` held within `milliseconds`.
inline bool spinUntil(const std::function<bool()>& done, int milliseconds = 5000) {
    if (done()) {
        return true;
    }
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start();
    deadline.start(milliseconds);
    loop.exec();
    return done();
}

// Runs the events already queued (and those they queue) for a short while.
inline void settleEvents(int milliseconds = 50) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace qp::test
