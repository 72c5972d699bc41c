#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The user's desktop: its folder, launcher files on it, and the embedded web engine's
// compatibility setting for this program.
namespace launcher::platform {

// The user's desktop folder: XDG_DESKTOP_DIR from the XDG user-dirs file, else ~/Desktop.
// Empty when the home folder is unknown or the user has turned the desktop folder off (pointed
// it at the home folder). On Windows the shell's desktop folder of the user. The folder need
// not exist.
std::filesystem::path DesktopFolder();

// The program a desktop launcher file starts (the first word of its command, unquoted); on
// Windows the target path of a shell link (.lnk). Empty when the file cannot be read or names
// no program.
std::filesystem::path ResolveShortcutTarget(const std::filesystem::path& shortcutFile);

// True when one of the launcher files in folder starts executable (compared exactly). At most
// 1001 launcher files are examined; unreadable ones count as not pointing to it.
bool FindDesktopShortcut(const std::filesystem::path& executable,
                         const std::filesystem::path& folder);

// The launcher file that CreateDesktopShortcut writes for this display name in folder: the
// name (a "/" in it becomes "_"; on Windows each of \ / : * ? " < > | and the control
// characters, which file names there cannot hold) with the launcher file extension (.lnk on
// Windows).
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
// string values under the current user's Run key
// (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run), named by the entry's
// name and holding the command line.

// The entry for name: the launcher file <name>.desktop in the autostart folder (a "/" in the
// name becomes "_"). Empty when neither an absolute XDG_CONFIG_HOME nor HOME is set, and on
// Windows, where the entry is no file.
std::filesystem::path AutostartEntryPath(std::string_view name);

// Writes the entry for name (UTF-8) so that the session starts executable with the single
// argument given, never through a shell; creates the autostart folder when it is missing and
// replaces an entry of that name. The session's list of start-up programs shows it as
// displayName (UTF-8; empty: name); a Run value has no display name. On Windows the value's
// command line is the executable's path in double quotes, a blank and the argument (quoted
// only when it holds a blank or a quote). False when it cannot be written.
bool WriteAutostartEntry(std::string_view name, const std::filesystem::path& executable,
                         std::string_view argument, std::string_view displayName = {});

// Removes the entry for name. True when there is none afterwards; false also when the
// autostart folder is unknown.
bool RemoveAutostartEntry(std::string_view name);

// Setting the embedded web engine's compatibility mode for this program (a registry value for
// Internet Explorer's engine on Windows; the engine used elsewhere needs none). On Windows the
// installed version is read from HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Internet Explorer,
// opened with full access (without the administrator's rights that fails: kVersionUnknown),
// and the value BrowserEmulationValueFor(version) is written as a REG_DWORD named by the
// executable's file name under HKEY_CURRENT_USER\Software\Microsoft\Internet
// Explorer\Main\FeatureControl\FEATURE_BROWSER_EMULATION. A version that cannot be read counts
// as 0: nothing to do.
enum class BrowserEmulationResult {
    kNothingToDo,
    kWritten,
    kVersionUnknown,    // the engine's version could not be read; nothing was written
    kCannotOpenKey,     // the setting's key could not be created or opened
    kCannotWriteValue,  // the key opened but the value could not be written
};
BrowserEmulationResult WriteBrowserEmulation(const std::filesystem::path& executable);

// The browser emulation value for Internet Explorer's version text (such as
// "9.11.9600.18204"), by its major version M, the text's leading number as C's atoi reads it:
// 8000 for 8, 9000 for 9, 10000 for 10, 10001 for 11 and later; nothing for 7 and earlier.
inline std::optional<uint32_t> BrowserEmulationValueFor(std::string_view version) {
    size_t at = version.find_first_not_of(" \t\n\v\f\r");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    bool negative = false;
    if (version[at] == '+' || version[at] == '-') {
        negative = version[at] == '-';
        ++at;
    }
    long long major = 0;
    for (; at < version.size() && version[at] >= '0' && version[at] <= '9'; ++at) {
        major = std::min(major * 10 + (version[at] - '0'), 1000000LL);
    }
    if (negative || major <= 7) {
        return std::nullopt;
    }
    switch (major) {
        case 8:
            return 8000;
        case 9:
            return 9000;
        case 10:
            return 10000;
        default:
            return 10001;
    }
}

}  // namespace launcher::platform
