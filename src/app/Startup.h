#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The decisions of the application's start-up that depend on nothing but their inputs.
namespace launcher {

// What the start-up shows: the update straight away when there is a game address, otherwise
// the launcher window (started hidden when autorun is set).
struct StartupChoice {
    std::string gameAddress;  // empty: none
    bool autorun = false;
};

// From the configuration's "firstUrl" and the command line (arguments[0] is the program):
// a "firstUrl" of 2 or more bytes is the game address; one of exactly 1 byte takes the first
// argument that is not a switch (begins with neither "/" nor "-"); an empty one has no game
// address, and sets autorun when the first argument is exactly "/autorun".
StartupChoice ChooseStartup(std::string_view firstUrl, const std::vector<std::string>& arguments);

// True when the two names denote the same folder (the same folder on disk, or the same path
// once normalised, a final separator aside).
bool IsSameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

// The folder that receives the resource directory: the launcher's own folder, or
// platform::FolderInsteadOfDesktop (the desktop folder's parent; the desktop's drive root on
// Windows) when the launcher runs from the desktop folder itself, so that the game's resources
// never land on the desktop.
std::filesystem::path ResourceBaseFolder(const std::filesystem::path& executableFolder,
                                         const std::filesystem::path& desktopFolder);

// Removes each named file from folder when it is there; a folder of that name stays, failures
// are ignored. An empty folder (unknown) removes nothing.
void DeleteLeftovers(const std::filesystem::path& folder,
                     const std::vector<std::filesystem::path>& names);

}  // namespace launcher
