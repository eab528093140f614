#pragma once

// Waiting in a test: the event loop runs as in the app, and the
// thread waits for the next event rather than sleeping between looks (which
// changes when the web engine's messages are handled).

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <utility>

namespace qp::test {

// Runs the event loop until done() holds or timeoutMs have passed; whether
// it holds. done() is asked again every few milliseconds, never from inside
// itself (it may wait in turn). Objects deleted later go as they would on
// the app's own loop, which the test's body stands for.
template <typename Done> bool waitUntil(Done&& done, int timeoutMs = 10000) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (done()) {
        return true;
    }
    QEventLoop loop;
    bool held = false;
    QTimer look;
    look.setSingleShot(true);
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        held = done();
        if (held) {
            loop.quit();
        } else {
            look.start();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    look.start();
    loop.exec();
    return held || done();
}

template <typename Done> bool waitUntil(Done&& done, std::chrono::milliseconds limit) {
    return waitUntil(std::forward<Done>(done), static_cast<int>(limit.count()));
}

// Runs the event loop for ms milliseconds.
inline void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace qp::test
