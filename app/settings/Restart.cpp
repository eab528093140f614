/*
 * Restarts the application as a sequence of replaceable steps, so that a refusal or a failed
 * launch leaves this instance running. restartApp keeps the application alive while windows close,
 * and it quits only after the new process started. desktop fills the steps with real window
 * closing, a detached relaunch of the same executable with the same arguments, a queued quit, and
 * a failure report that reopens the main window.
 */
#include "app/settings/Restart.hpp"

#include "app/model/AppModel.hpp"
#include "app/shell/WindowManager.hpp"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QProcess>
#include <QWidget>
#include <vector>

namespace qp {

bool restartApp(const RestartSteps& steps) {
    // Closing the last window must not end the application before the new
    // one has started.
    const bool quitOnLast = QApplication::quitOnLastWindowClosed();
    QApplication::setQuitOnLastWindowClosed(false);
    // Used on every failure path. On success the flag stays off, and the queued quit ends the
    // application instead.
    const auto restore = [&] {
        QApplication::setQuitOnLastWindowClosed(quitOnLast);
    };
    // An empty closeWindows counts as success. A refusal returns before the listener is stopped,
    // so nothing is torn down.
    if (steps.closeWindows && !steps.closeWindows()) {
        restore();
        return false;
    }
    if (steps.stopListener) {
        steps.stopListener();
    }
    QString error;
    // A missing launch step counts as a failure. The report falls back to a generic message when
    // launch gave no text.
    if (!steps.launch || !steps.launch(error)) {
        restore();
        if (steps.reportFailure) {
            steps.reportFailure(error.isEmpty() ? QStringLiteral("Quillpost couldn’t start again.")
                                                : error);
        }
        return false;
    }
    if (steps.quit) {
        steps.quit();
    }
    return true;
}

RestartSteps RestartSteps::desktop(AppModel& model, WindowManager& windows,
                                   std::function<void()> stopListener) {
    RestartSteps steps;
    steps.closeWindows = [] {
        // The visible windows are gathered into guarded pointers first. Closing one can delete it
        // or change the top-level list, so each is checked again before it is closed.
        std::vector<QPointer<QWidget>> open;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isWindow() && widget->isVisible()) {
                open.emplace_back(widget);
            }
        }
        for (const auto& window : open) {
            if (window && window->isVisible() && !window->close()) {
                return false;
            }
        }
        return true;
    };
    steps.stopListener = std::move(stopListener);
    steps.launch = [](QString& error) {
        // The first argument is the program itself. The rest are passed on unchanged to the new
        // instance.
        QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty()) {
            arguments.removeFirst();
        }
        // The program's own path and arguments: nothing from outside picks
        // what runs.
        QProcess process;
        process.setProgram(QCoreApplication::applicationFilePath());
        process.setArguments(arguments);
        if (!process.startDetached()) {
            error = QStringLiteral("Quillpost couldn’t start again: %1").arg(process.errorString());
            return false;
        }
        return true;
    };
    steps.quit = [] {
        // Queued, so restartApp returns true and the current event finishes before the event loop
        // ends.
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    };
    QPointer<AppModel> guardedModel(&model);
    QPointer<WindowManager> guardedWindows(&windows);
    // Guarded pointers, since the model or window manager may already be gone when a failure is
    // reported.
    steps.reportFailure = [guardedModel, guardedWindows](const QString& error) {
        if (guardedWindows) {
            guardedWindows->open(WindowManager::mainID);
        }
        if (guardedModel) {
            guardedModel->setErrorMessage(error.toStdString());
        }
    };
    return steps;
}

} // namespace qp
