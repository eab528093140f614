#pragma once

#include "app/settings/SettingsCommands.hpp"
#include "app/shell/ModelCommands.hpp"

#include <functional>

namespace qp {

class AppModel;
class WindowManager;

// Registers the "settings" and "imap-setup" windows with `windows`. The
// commands are read each time a window opens (`commands` returns them), so
// the application can fill them in after registering.
void registerSettingsScenes(WindowManager& windows, AppModel& model,
                            std::function<SettingsCommands()> commands,
                            std::function<ModelCommands()> modelCommands);

} // namespace qp
