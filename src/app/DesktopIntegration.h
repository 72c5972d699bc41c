#pragma once

#include <filesystem>
#include <string>

#include "config/LauncherConfig.h"
#include "config/MessagePresenter.h"

namespace launcher {

// The name the launcher's desktop shortcut is shown under: "initname", or else the
// executable's file name without its extension.
std::string ShortcutName(const LauncherConfig& config, const std::filesystem::path& launcherPath);

// Fits the launcher into the user's desktop at start-up, as "BoRegedit" and "BoLihk" ask:
// the embedded web engine's compatibility setting, then a desktop shortcut to launcherPath
// unless the launcher runs from the desktop folder or a shortcut there already starts it.
// False when the run must end (the compatibility setting could not be written; the message
// has been shown).
bool ApplyDesktopIntegration(const LauncherConfig& config,
                             const std::filesystem::path& launcherPath,
                             MessagePresenter& presenter);

}  // namespace launcher
