/*
 * Applies the start-up desktop options. With BoRegedit set, it writes the embedded browser's
 * emulation setting and shows a message for each problem. With BoLihk set, it then creates a
 * desktop shortcut where none is needed already. Only a failure to open or write the setting ends
 * the run.
 */
#include "app/DesktopIntegration.h"

#include "app/Startup.h"
#include "platform/Desktop.h"
#include "support/Unicode.h"

namespace launcher {
namespace {

constexpr const char* kErrorCaption = "Error";

// An unknown version only warns and the run goes on; the two registry failures stop it. The final
// return covers a value outside the listed cases.
bool ApplyBrowserEmulation(const std::filesystem::path& launcherPath, MessagePresenter& presenter) {
    using platform::BrowserEmulationResult;
    switch (platform::WriteBrowserEmulation(launcherPath)) {
        case BrowserEmulationResult::kNothingToDo:
        case BrowserEmulationResult::kWritten:
            return true;
        case BrowserEmulationResult::kVersionUnknown:
            presenter.ShowMessage("无法判断IE版本信息", kErrorCaption);
            return true;
        case BrowserEmulationResult::kCannotOpenKey:
            presenter.ShowMessage("Failed to open registry!", kErrorCaption);
            return false;
        case BrowserEmulationResult::kCannotWriteValue:
            presenter.ShowMessage("Write the registry failed!", kErrorCaption);
            return false;
    }
    return true;
}

}  // namespace

std::string ShortcutName(const LauncherConfig& config, const std::filesystem::path& launcherPath) {
    return config.initname.empty() ? PathToUtf8(launcherPath.stem()) : config.initname;
}

bool ApplyDesktopIntegration(const LauncherConfig& config,
                             const std::filesystem::path& launcherPath,
                             MessagePresenter& presenter) {
    if (config.BoRegedit.IsSet() && !ApplyBrowserEmulation(launcherPath, presenter)) {
        return false;
    }
    if (!config.BoLihk.IsSet()) {
        return true;
    }
    const std::filesystem::path desktop = platform::DesktopFolder();
    // No shortcut is made when the desktop folder is unknown, when the launcher runs from it, or
    // when a shortcut there already starts it; creation's own result is not checked, so it never
    // ends the run.
    if (desktop.empty() || IsSameFolder(launcherPath.parent_path(), desktop) ||
        platform::FindDesktopShortcut(launcherPath, desktop)) {
        return true;
    }
    platform::CreateDesktopShortcut(launcherPath, desktop, ShortcutName(config, launcherPath));
    return true;
}

}  // namespace launcher
