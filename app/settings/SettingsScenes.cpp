/*
 * Registers the two settings windows with the window manager as factories. Each factory builds a
 * fresh view with the commands current when the window opens.
 */
#include "app/settings/SettingsScenes.hpp"

#include "app/model/AppModel.hpp"
#include "app/settings/IMAPSetupView.hpp"
#include "app/settings/SettingsView.hpp"
#include "app/shell/WindowManager.hpp"

namespace qp {

void registerSettingsScenes(WindowManager& windows, AppModel& model,
                            std::function<SettingsCommands()> commands,
                            std::function<ModelCommands()> modelCommands) {
    WindowManager* manager = &windows;
    WindowManager::Scene setup;
    setup.centred = true;
    setup.leavesInSight = true;
    // The model is captured by reference, so it must outlive every window this scene makes.
    setup.make = [&model, commands]() -> QWidget* {
        // commands() is called on each open, not at registration, so commands filled in later
        // still reach new windows.
        return new IMAPSetupView(model, commands());
    };
    windows.registerScene(WindowManager::imapSetupID, std::move(setup));

    WindowManager::Scene settings;
    settings.make = [&model, manager, commands, modelCommands]() -> QWidget* {
        return new SettingsView(model, commands(), modelCommands(), manager->opener());
    };
    windows.registerScene(WindowManager::settingsID, std::move(settings));
}

} // namespace qp
