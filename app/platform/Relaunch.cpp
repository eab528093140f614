#include "app/platform/Relaunch.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QProcess>
#include <QStringList>

namespace qp {

void relaunchApp() {
    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty()) {
        arguments.removeFirst();
    }
    // The program's own path and its own arguments: nothing from outside picks
    // what runs.
    QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
}

} // namespace qp
