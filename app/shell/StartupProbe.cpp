/*
 * Measures start-up time from the kernel's own start time of the process. startTicks reads that
 * time from /proc/self/stat, and millisecondsSinceProcessStart compares it with CLOCK_BOOTTIME.
 * installStartupProbe attaches a filter, owned by the window, that waits for the window's first
 * paint. After that paint, record writes the time and a grab of the window, then ends the event
 * loop with 0, or with 2 when a step failed.
 */
#include "app/shell/StartupProbe.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <unistd.h>

namespace qp {

namespace {

// The process's start in clock ticks after boot: field 22 of /proc/self/stat,
// counted after the command name's closing parenthesis (the name may hold
// spaces and parentheses itself).
std::optional<long long> startTicks() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray text = stat.readAll();
    // The last ')' is used, because the name itself may contain one.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0) {
        return std::nullopt;
    }
    // Skips ") ", so fields[0] is field 3 and fields[19] is field 22; fewer than 20 fields is an
    // error.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Field 3 (state) is the first after the name; field 22 is 19 further on.
    if (fields.size() < 20) {
        return std::nullopt;
    }
    bool ok = false;
    const long long ticks = fields[19].toLongLong(&ok);
    return ok ? std::optional<long long>(ticks) : std::nullopt;
}

class ProbeFilter : public QObject {
public:
    ProbeFilter(QWidget& window, QString directory)
        : QObject(&window), window_(&window), directory_(std::move(directory)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Paint && !fired_) {
            fired_ = true;
            // Once this paint is on screen.
            QTimer::singleShot(0, this, &ProbeFilter::record);
        }
        // Returns false, so the paint still reaches the window.
        return false;
    }

private:
    void record() {
        // Taken before any file work, so writing the files is not counted.
        const double elapsed = millisecondsSinceProcessStart();
        if (!window_) {
            return;
        }
        const QDir dir(directory_);
        // Each step runs only if the ones before it succeeded; the time file is only written to
        // its place on commit().
        bool written = dir.mkpath(QStringLiteral("."));
        QSaveFile time(dir.filePath(QStringLiteral("startup-ms.txt")));
        written = written && time.open(QIODevice::WriteOnly) &&
                  time.write(QByteArray::number(elapsed, 'f', 1) + '\n') > 0 && time.commit();
        written = written && window_->grab().save(dir.filePath(QStringLiteral("window.png")));
        QCoreApplication::exit(written ? 0 : 2);
    }

    QPointer<QWidget> window_;
    QString directory_;
    bool fired_ = false;
};

} // namespace

double millisecondsSinceProcessStart() {
    const auto ticks = startTicks();
    timespec now{};
    // Returns -1 when the start time cannot be read or the clock fails.
    if (!ticks || clock_gettime(CLOCK_BOOTTIME, &now) != 0) {
        return -1;
    }
    const double hz = static_cast<double>(sysconf(_SC_CLK_TCK));
    const double nowMs = static_cast<double>(now.tv_sec) * 1000.0 + now.tv_nsec / 1e6;
    // Example: at 100 ticks per second, 5000 ticks is 50 000 ms after boot; with now at 52 300 ms
    // the result is 2300 ms.
    return nowMs - static_cast<double>(*ticks) * 1000.0 / hz;
}

void installStartupProbe(QWidget& window, const QString& directory) {
    // The filter has the window as its parent, so it is deleted together with the window.
    window.installEventFilter(new ProbeFilter(window, directory));
}

} // namespace qp
