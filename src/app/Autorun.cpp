#include "app/Autorun.h"

#include <SimpleIni.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "config/LauncherConfig.h"
#include "platform/Desktop.h"
#include "platform/ExecutablePath.h"
#include "platform/File.h"
#include "support/Unicode.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;

// The path without a final separator (the root keeps its own).
fs::path WithoutFinalSeparator(const fs::path& path) {
    return path.has_filename() || path == path.root_path() ? path : path.parent_path();
}

// config.ini is a small file; anything larger is not taken for it.
constexpr uintmax_t kMaxSettingsFileBytes = 1 << 20;

std::optional<std::string> ReadText(const fs::path& path) {
    return platform::ReadSmallFile(path, kMaxSettingsFileBytes);
}

fs::path SettingsFile(const fs::path& folder) {
    return folder / kAutorunSettingsFile;
}

// Sets AutoBoot in the folder's config.ini, keeping what else the file holds. Nothing is written
// when the folder is unknown or a config.ini there cannot be read.
void WriteAutoBoot(const fs::path& folder, bool on) {
    if (folder.empty()) {
        return;
    }
    const fs::path path = SettingsFile(folder);
    CSimpleIniA document;
    std::error_code error;
    if (fs::exists(path, error)) {
        std::optional<std::string> text = ReadText(path);
        if (!text || !ParseIniDocument(*text, document)) {
            return;
        }
    } else {
        ParseIniDocument("", document);
    }
    document.SetSpaces(false);  // "AutoBoot=1", as the Windows profile functions write it
    document.SetValue(kAutorunSection, kAutorunKey, on ? "1" : "0");
    document.SaveFile(path.c_str(), false);
}

}  // namespace

AutorunPlaces AutorunPlaces::OfThisProcess() {
    std::error_code error;
    fs::path current = fs::current_path(error);
    return {platform::ExecutablePath(), error ? fs::path() : current, platform::DesktopFolder()};
}

fs::path AutorunSettingsFolder(const fs::path& base, const fs::path& desktopFolder) {
    if (!desktopFolder.empty() && !base.empty() &&
        WithoutFinalSeparator(base) == WithoutFinalSeparator(desktopFolder)) {
        return platform::FolderInsteadOfDesktop(desktopFolder);
    }
    return base;
}

bool ReadAutorunState(const AutorunPlaces& places) {
    if (places.currentFolder.empty()) {
        return false;
    }
    std::optional<std::string> text =
        ReadText(SettingsFile(AutorunSettingsFolder(places.currentFolder, places.desktopFolder)));
    CSimpleIniA document;
    return text && ParseIniDocument(*text, document) &&
           GetInt(document, kAutorunSection, kAutorunKey, 0) >= 1;
}

bool ToggleAutorun(bool enabled, std::string_view gameName, const AutorunPlaces& places) {
    const std::string name = PathToUtf8(places.executable.stem());
    const fs::path settingsFolder =
        places.executable.empty()
            ? fs::path()
            : AutorunSettingsFolder(places.executable.parent_path(), places.desktopFolder);
    if (enabled) {
        if (!name.empty()) {
            platform::RemoveAutostartEntry(name);
        }
        WriteAutoBoot(settingsFolder, false);
        return false;
    }
    if (!name.empty()) {
        platform::WriteAutostartEntry(name, places.executable, kAutorunArgument, gameName);
    }
    WriteAutoBoot(settingsFolder, true);
    return true;
}

}  // namespace launcher
