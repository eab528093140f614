#pragma once

#include "app/model/AppModel.hpp"
#include "app/settings/Restart.hpp"
#include "app/settings/SettingsCommands.hpp"
#include "app/shell/ModelCommands.hpp"
#include "app/window/DetailPane.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace qp {

class MessageOperations;
class QuitGuard;
class WindowManager;

// The application object: the one AppModel of the process, made the first
// time a window needs it and kept until the end, and the window manager with
// the four scenes ("main", "compose" per draft, "imap-setup", "settings"),
// all on that same model.
class QuillpostApp : public QObject {
    Q_OBJECT
public:
    // `services`: what the model is made from; its defaults are the
    // desktop's (keyring, launcher badge, logind wake).
    explicit QuillpostApp(AppModel::Services services, QObject* parent = nullptr);
    ~QuillpostApp() override;

    // The services of a normal start for the app id; `owner` (the
    // application) keeps the wake source.
    static AppModel::Services desktopServices(const QString& appID, QObject& owner);

    AppModel& model();
    WindowManager& windows();
    // What the windows call on the model; tests replace it before the first
    // window opens.
    ModelCommands& commands();
    // What the settings window and the account setup form call on the model;
    // tests replace it before those windows open.
    SettingsCommands& settingsCommands();
    // Lets go of the single-instance listener before a restart.
    void setStopListener(std::function<void()> stop) { stopListener_ = std::move(stop); }
    // How "Restart Now" starts the new instance and ends this one, once the
    // quit it is has gone through the quit guard; the desktop's by default.
    void setRestartSteps(std::function<RestartSteps()> steps) { restartSteps_ = std::move(steps); }
    // What the message list and the menu bar start on the model.
    MessageOperations& operations();
    // The message table and reader of the main window's detail column.
    DetailPane::Factories& detailFactories() { return detail_; }

    // Opens (or raises) the main window.
    QWidget* showMainWindow();
    // What Ctrl+Q goes through: a message being sent is waited for;
    // changes still on their way to a server get a grace, then a question.
    QuitGuard& quitGuard();

    // The summary of a message by id, as the reader asks for it: the listed
    // row, else the message opened earlier; none when it is neither.
    static std::optional<MessageSummary> listedOrOpened(const AppModel& model,
                                                        const std::string& id);

protected:
    // Closing the last window while changes are still on their way to a
    // server goes through the quit question, as Ctrl+Q does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void registerScenes();

    AppModel::Services services_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<WindowManager> windows_;
    std::optional<ModelCommands> commands_;
    std::optional<SettingsCommands> settingsCommands_;
    std::function<void()> stopListener_;
    std::function<RestartSteps()> restartSteps_;
    // The quit under way is a restart's.
    bool restartOnQuit_ = false;
    std::unique_ptr<MessageOperations> operations_;
    std::unique_ptr<QuitGuard> quitGuard_;
    // Set while the guard closes the windows to quit: their closes go ahead.
    bool quitting_ = false;
    // The last window, kept open by the question its close raised: the
    // question shows over it.
    QPointer<QWidget> kept_;
    // The window that refused the guard's close (a changed draft asking).
    std::vector<QPointer<QWidget>> refused_;
    DetailPane::Factories detail_;
};

} // namespace qp
