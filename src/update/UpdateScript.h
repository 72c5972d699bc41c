#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"

// The script that swaps a downloaded launcher in after the running one has ended. It waits
// briefly, gives the download (in the resource directory) the launcher's file name, moves it
// over the launcher and starts the new launcher. The swap is work in the background; the new
// launcher is a program the user works with and runs at the priority of the one it replaces.
namespace launcher {

// "Launcher_update.bat" or "Launcher_update.sh".
std::filesystem::path UpdateScriptName(platform::ScriptKind kind);

// The batch file's bytes, lines ending in CR LF. The texts are in the system's 8-bit code
// page: resourceDirectory ends in a backslash, downloadName is the download's file name in it,
// launcherName the launcher's file name and launcherPath its full path. Every backslash of
// the folder and the launcher's name and path is written twice. The new launcher gets the
// arguments, each in double quotes with "%" written twice and the backslashes before its
// closing quote doubled, so that cmd expands nothing and the program reads each whole;
// arguments that a batch file cannot carry (a double quote, a line break, a NUL byte) must be
// left out before.
std::string BuildUpdateBatch(std::string_view resourceDirectory, std::string_view downloadName,
                             std::string_view launcherName, std::string_view launcherPath,
                             const std::vector<std::string>& arguments = {});

// The same four steps as a POSIX shell script, every path single-quoted so that no character
// of it is interpreted by the shell. The paths are absolute; the new launcher is made
// executable before it is moved. The wait and the moves run in a shell of their own at the
// lowest priority (nice 19); the new launcher starts at the script's priority, so the script
// is started at the running launcher's (platform::StartScriptDetached).
std::string BuildUpdateShellScript(const std::filesystem::path& resourceDirectory,
                                   const std::filesystem::path& downloadName,
                                   const std::filesystem::path& launcherPath,
                                   const std::vector<std::string>& arguments = {});

// The script of the given kind for the download named downloadName in resourceDirectory; the
// new launcher starts with the arguments (UTF-8). An argument that a batch file cannot carry is
// left out, and logged.
std::string BuildUpdateScript(platform::ScriptKind kind,
                              const std::filesystem::path& resourceDirectory,
                              const std::filesystem::path& downloadName,
                              const std::filesystem::path& launcherPath,
                              const std::vector<std::string>& arguments = {});

}  // namespace launcher
