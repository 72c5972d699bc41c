#pragma once

#include <filesystem>
#include <string_view>

// The user's desktop: its folder, launcher files on it, and the embedded web engine's
// compatibility setting for this program.
namespace launcher::platform {

// The user's desktop folder: XDG_DESKTOP_DIR from the XDG user-dirs file, else ~/Desktop.
// Empty when the home folder is unknown or the user has turned the desktop folder off (pointed
// it at the home folder). The folder need not exist.
std::filesystem::path DesktopFolder();

// The program a desktop launcher file starts (the first word of its command, unquoted); empty
// when the file cannot be read or names no program.
std::filesystem::path ResolveShortcutTarget(const std::filesystem::path& shortcutFile);

// True when one of the launcher files in folder starts executable (compared exactly). At most
// 1001 launcher files are examined; unreadable ones count as not pointing to it.
bool FindDesktopShortcut(const std::filesystem::path& executable,
                         const std::filesystem::path& folder);

// The launcher file that CreateDesktopShortcut writes for this display name in folder: the
// name (a "/" in it becomes "_") with the launcher file extension.
std::filesystem::path DesktopShortcutPath(const std::filesystem::path& folder,
                                          std::string_view displayName);

// Writes a launcher file at DesktopShortcutPath(folder, displayName) that starts target with no
// arguments and is shown as displayName (UTF-8), replacing any file there. False when it
// cannot be written.
bool CreateDesktopShortcut(const std::filesystem::path& target, const std::filesystem::path& folder,
                           std::string_view displayName);

// The folder that takes a file the program would otherwise keep in the desktop folder itself:
// on Windows the root of the drive that holds the desktop folder. Elsewhere there is no drive,
// and the file system's root is not the user's to write, so it is the desktop folder's parent
// (the home folder for the usual ~/Desktop), the folder that also takes the resource folder of
// a launcher run from the desktop. Empty for an empty desktopFolder.
std::filesystem::path FolderInsteadOfDesktop(const std::filesystem::path& desktopFolder);

// The session's start-up entries: programs the user's desktop session starts when the user
// logs in. Here these are launcher files in $XDG_CONFIG_HOME/autostart (~/.config/autostart
// when XDG_CONFIG_HOME is unset or not absolute), as the XDG autostart rules say; on Windows,
// values under the current user's Run key.

// The entry for name: the launcher file <name>.desktop in the autostart folder (a "/" in the
// name becomes "_"). Empty when neither an absolute XDG_CONFIG_HOME nor HOME is set.
std::filesystem::path AutostartEntryPath(std::string_view name);

// Writes the entry for name (UTF-8, also its display name) so that the session starts
// executable with the single argument given, never through a shell; creates the autostart
// folder when it is missing and replaces an entry of that name. False when it cannot be written.
bool WriteAutostartEntry(std::string_view name, const std::filesystem::path& executable,
                         std::string_view argument);

// Removes the entry for name. True when there is none afterwards; false also when the
// autostart folder is unknown.
bool RemoveAutostartEntry(std::string_view name);

// Setting the embedded web engine's compatibility mode for this program (a registry value for
// Internet Explorer's engine on Windows; the engine used elsewhere needs none).
enum class BrowserEmulationResult {
    kNothingToDo,
    kWritten,
    kVersionUnknown,    // the engine's version could not be read; nothing was written
    kCannotOpenKey,     // the setting's key could not be created or opened
    kCannotWriteValue,  // the key opened but the value could not be written
};
BrowserEmulationResult WriteBrowserEmulation(const std::filesystem::path& executable);

}  // namespace launcher::platform
