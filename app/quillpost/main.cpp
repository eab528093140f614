// Quillpost's entry point: one instance per user; a second start hands over
// to the first (which shows its main window) and exits.
#include "app/model/BuildSettings.hpp"
#include "app/model/CorePool.hpp"
#include "app/model/Preferences.hpp"
#include "app/platform/LargeBlocks.hpp"
#include "app/quillpost/QuillpostApp.hpp"
#include "app/reader/MessageEngine.hpp"
#include "app/shell/Icons.hpp"
#include "app/shell/SingleInstance.hpp"
#include "app/shell/StartupProbe.hpp"
#include "app/shell/WindowManager.hpp"

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// At exit, how long calls still running on the core pool may take to end
// before the process ends without them.
constexpr std::chrono::seconds kCallsEndWait{2};

} // namespace

int main(int argc, char** argv) {
    qp::keepLargeBlocksMapped();
    const qp::BuildSettings build = qp::BuildSettings::fromBuild();
    const QString appID = QString::fromStdString(build.bundleID());

    // The message view's engine is set up before the application exists.
    qp::prepareMessageEngine();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillpost"));
    QApplication::setOrganizationName(QStringLiteral("Quillpost"));
    QGuiApplication::setDesktopFileName(appID);
    QApplication::setWindowIcon(qp::applicationIcon());
    qp::useIconThemes();

    qp::SingleInstance instance(qp::SingleInstance::defaultSocketPath(appID));
    if (instance.start() == qp::SingleInstance::Role::handedOver) {
        return 0;
    }
    // Failed: no runtime folder or socket; Quillpost still runs, alone.

    qp::QuillpostApp quillpost(qp::QuillpostApp::desktopServices(appID, app));
    quillpost.setStopListener([&instance] { instance.stop(); });
    QObject::connect(&instance, &qp::SingleInstance::showRequested, &quillpost,
                     [&quillpost] { quillpost.showMainWindow(); });

    QWidget* main = quillpost.showMainWindow();
    const QString probe = qEnvironmentVariable("QP_PROBE_DIR");
    if (!probe.isEmpty() && main) {
        qp::installStartupProbe(*main, probe);
    }
    const int code = app.exec();
    // In order: nothing queued starts any more and running calls get a
    // moment to end, before the model and what the calls use are destroyed.
    if (!qp::shutDownCorePool(kCallsEndWait)) {
        // A call still blocked on a server would touch freed state: end
        // here. Files are written atomically; settings are saved first.
        quillpost.model().preferences().sync();
        std::fflush(nullptr);
        std::_Exit(code);
    }
    return code;
}
