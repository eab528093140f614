/*
 * Subscribes to logind's PrepareForSleep signal and turns its end-of-sleep edge into the woke()
 * signal.
 */
#include "app/platform/LogindWakeSource.hpp"

namespace qp {

LogindWakeSource::LogindWakeSource(QDBusConnection bus, QString service, QObject* parent)
    : WakeSource(parent) {
    connected_ = bus.connect(service, QStringLiteral("/org/freedesktop/login1"),
                             QStringLiteral("org.freedesktop.login1.Manager"),
                             QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

void LogindWakeSource::prepareForSleep(bool starting) {
    // Only the false edge, sent after resume, counts; true announces that sleep is starting.
    if (!starting) {
        emit woke();
    }
}

} // namespace qp
