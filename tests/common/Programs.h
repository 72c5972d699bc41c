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

}  // namespace testing_support
