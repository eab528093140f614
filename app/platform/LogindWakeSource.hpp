#pragma once

#include "app/model/WakeSource.hpp"

#include <QDBusConnection>
#include <QString>

namespace qp {

// Wakes from logind's PrepareForSleep(false) on the system bus
// (org.freedesktop.login1.Manager). The bus and the sender's name can be
// injected so tests play logind on a private bus.
class LogindWakeSource final : public WakeSource {
    Q_OBJECT
public:
    explicit LogindWakeSource(QDBusConnection bus = QDBusConnection::systemBus(),
                              QString service = QStringLiteral("org.freedesktop.login1"),
                              QObject* parent = nullptr);

    // Whether the subscription was accepted by the bus.
    bool isConnected() const { return connected_; }

private slots:
    void prepareForSleep(bool starting);

private:
    bool connected_ = false;
};

} // namespace qp
