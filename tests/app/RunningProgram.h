#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/TestFiles.h"

namespace app_testing {

// A program running in the background: its standard output read line by line through a pipe,
// its standard error collected in a file, its environment the test's own with some variables
// replaced (an empty optional removes one). The destructor kills it if it still runs.
class RunningProgram {
public:
    using Environment = std::map<std::string, std::optional<std::string>>;

    RunningProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                   const Environment& environment = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    bool Started() const { return pid > 0; }
    // The next line of standard output without its line end; nothing once the output is closed
    // (or after a minute without a line, a guard against a hanging test).
    std::optional<std::string> ReadLine();
    // Everything the program still writes until it closes its output.
    std::string ReadRest();
    void Signal(int signal);
    // Waits for the end: the exit status, or -1 when the program did not exit normally.
    int Wait();
    std::string Err() const;

private:
    testing_support::TempDir dir;
    pid_t pid = -1;
    int output = -1;
    std::string buffered;
    bool closed = false;
};

// A loopback port that nothing listens on at the moment, low enough for the 200 ports tried
// from it.
int FreePort();

}  // namespace app_testing
