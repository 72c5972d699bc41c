#pragma once

#include <filesystem>
#include <string_view>

// "Start with the session", switched in the game window's settings menu. The setting lives in
// two places: the session's start-up entry named after the launcher's file (its name without
// folder and extension), which starts the launcher with the single argument "/autorun", and the
// integer AutoBoot in section [Setup] of a file config.ini ("1" on, "0" off). The switch shows
// what config.ini says.
//
// Reading and writing look for config.ini in different folders: reading in the current folder,
// writing in the launcher's own folder (each replaced by platform::FolderInsteadOfDesktop when
// it is the desktop folder). The two differ when the launcher is started from another folder;
// installations rely on exactly these places, so they stay as they are.
namespace launcher {

// Where the functions below look.
struct AutorunPlaces {
    std::filesystem::path executable;     // the launcher's own file; empty: unknown
    std::filesystem::path currentFolder;  // the process's current folder; empty: unknown
    std::filesystem::path desktopFolder;  // the user's desktop folder; empty: none

    // The places of the running process (its own file, its current folder, the user's desktop).
    static AutorunPlaces OfThisProcess();
};

inline constexpr const char* kAutorunSettingsFile = "config.ini";
inline constexpr const char* kAutorunSection = "Setup";
inline constexpr const char* kAutorunKey = "AutoBoot";
// The argument the session's start-up entry passes (see ChooseStartup).
inline constexpr const char* kAutorunArgument = "/autorun";

// The folder of config.ini for a base folder: base itself, or platform::FolderInsteadOfDesktop
// when base names the desktop folder (the same path, a final separator aside; not another name
// of the same folder).
std::filesystem::path AutorunSettingsFolder(const std::filesystem::path& base,
                                            const std::filesystem::path& desktopFolder);

// True when AutoBoot in [Setup] of config.ini in the current folder, read as a whole number
// (0 when missing or unreadable), is 1 or more.
bool ReadAutorunState(const AutorunPlaces& places = AutorunPlaces::OfThisProcess());

// Flips the setting from enabled and answers the new state. When enabled: removes the session's
// start-up entry, writes AutoBoot=0 and answers false. Otherwise: writes the entry, shown in the
// session's list of start-up programs as gameName (the game's name, UTF-8; empty: the
// launcher's file name), writes AutoBoot=1 and answers true. config.ini is written in the
// launcher's folder, keeping the rest of the file; a folder that is not there is not created.
// Failures are not reported: the answer is the new state all the same.
bool ToggleAutorun(bool enabled, std::string_view gameName,
                   const AutorunPlaces& places = AutorunPlaces::OfThisProcess());

}  // namespace launcher
