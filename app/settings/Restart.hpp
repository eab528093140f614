#pragma once

#include <QString>
#include <functional>

namespace qp {

class AppModel;
class WindowManager;

// "Restart Now" in steps that can each stop it: every window is closed
// first (a compose window with changes asks, and a refusal ends the
// restart with nothing lost), the single-instance listener lets go, the new
// process starts, and this one quits only when that start succeeded.
struct RestartSteps {
    // Closes every window; false when one stayed open.
    std::function<bool()> closeWindows;
    std::function<void()> stopListener;
    // Starts the new instance; false with `error` set when it did not start.
    std::function<bool(QString& error)> launch;
    std::function<void()> quit;
    // After a failed start: the main window again, with the error.
    std::function<void(const QString& error)> reportFailure;

    // The desktop's steps: windows closed through `windows`' application,
    // the program started again with QProcess::startDetached.
    static RestartSteps desktop(AppModel& model, WindowManager& windows,
                                std::function<void()> stopListener);
};

// Runs the steps; true when this instance is quitting.
bool restartApp(const RestartSteps& steps);

} // namespace qp
