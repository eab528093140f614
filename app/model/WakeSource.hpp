#pragma once

#include <QObject>

namespace qp {

// Tells the model that the computer woke from sleep.
class WakeSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void woke();
};

} // namespace qp
