#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with the arguments (no shell) and waits for it; its standard output and
// standard error are captured.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args);

// This process's scheduling priority as `nice` prints it (a POSIX notion: empty on Windows).
std::string OwnNiceValue();

// The smallest configuration a launcher starts and serves a game with.
inline constexpr const char* kMinimalSkinConfig = "[global]\nlinkCount=1\nconnectPort=18800\n";

// The built launcher with a skin of the configuration and a background picture appended: a
// launcher that would start.
std::string PackagedLauncher(const std::string& config = kMinimalSkinConfig);

}  // namespace testing_support
