// launcher: the packaged launcher program. It carries its skin in a ZIP archive appended to its
// own file; this build runs with the headless front end only.

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "headless/Headless.h"
#include "support/Log.h"

namespace {

// Used only when the --log-file path cannot be opened; after that, RunHeadless's own result
// becomes the exit status unchanged.
constexpr int kFailedStatus = 1;
constexpr int kUsageStatus = 2;

constexpr const char* kUsage =
    R"(Usage: launcher --headless [--log-file PATH] [ARGUMENT...]
       launcher --help | --version

The launcher carries its skin and settings in a ZIP archive appended to its own
file (launcher-pack build appends one). This build has no windows: the launcher
window, the update window and the game window need the desktop front end, and
without --headless the launcher only says so.

With --headless it starts as the windowed launcher does (leftovers of an earlier
self-update deleted, skin and configuration loaded, desktop shortcut, resource
folder prepared, the check for a newer launcher started) and then runs the update
of the game's resources without windows. The game address is the skin's
"firstUrl"; when "firstUrl" is a single character, the first ARGUMENT that begins
with neither "/" nor "-" is the game address instead. Without a game address the
launcher window would open: the launcher says so and ends with status 2.

Progress goes to standard error (one line redrawn on a terminal, one line per
change otherwise), and so do message boxes, as "caption: text" (questions are
answered Cancel). When the update has succeeded, standard output gets
  resource-server 127.0.0.1:PORT
  game-url URL
  ready
and the resource server serves the game until SIGINT or SIGTERM. When a newer
launcher is published, it is downloaded, the update script is started at exit
and "updating" is printed.

Options:
  --headless       run without windows, as above
  --log-file PATH  append the log to PATH (without it: the file named by
                   LAUNCHER_LOG, when set)
  -h, --help       show this help
  --version        show the program's version

Exit status: 0 served until stopped, or handed over to a launcher update;
1 start-up failed, the update stopped for good or was interrupted; 2 no game
address, no --headless, or a usage error.
)";

// The argument's bytes are taken as UTF-8; a path built from a plain std::string would read them
// in the native narrow encoding instead.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// Every usage error goes through here, so each one ends main with status 2 and a pointer to
// --help.
int UsageError(const std::string& problem) {
    std::fprintf(stderr, "launcher: %s (see launcher --help)\n", problem.c_str());
    return kUsageStatus;
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    const char* logFile = nullptr;
    // After the loop, next indexes the first argument passed on: "launcher --headless foo --bar"
    // stops at "foo" with next 2, so RunHeadless gets argv[0], "foo", "--bar".
    int next = 1;
    for (; next < argc; ++next) {
        const std::string_view option = argv[next];
        // Help and version answer as soon as they are seen, so "--help --bogus" prints help with
        // status 0, while "--bogus --help" is a usage error.
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("launcher %s\n", LAUNCHER_VERSION);
            return 0;
        }
        if (option == "--headless") {
            headless = true;
        } else if (option == "--log-file") {
            // The next argument is taken as the path whatever it looks like: "--log-file
            // --headless" logs to a file named "--headless".
            if (++next == argc) {
                return UsageError("--log-file needs a path");
            }
            logFile = argv[next];
        } else if (option == "--") {
            // Steps past the "--" itself so that it is not passed on as an argument.
            ++next;
            break;
        } else if (option.starts_with("--")) {
            return UsageError("unknown option " + std::string(option));
        } else {
            break;
        }
    }
    // Checked after the whole loop, so --headless may stand anywhere among the options.
    if (!headless) {
        std::fputs(
            "launcher: the launcher window needs the desktop front end, which this build does "
            "not have; run launcher --headless (see launcher --help)\n",
            stderr);
        return kUsageStatus;
    }
    // An explicit --log-file that cannot be opened ends the run with status 1; LAUNCHER_LOG is
    // consulted only when no --log-file was given.
    if (logFile != nullptr) {
        if (!ostlib::InstallFileLogSink(PathFromUtf8(logFile))) {
            std::fprintf(stderr, "launcher: cannot open the log file %s\n", logFile);
            return kFailedStatus;
        }
    } else {
        ostlib::InstallLogSinkFromEnvironment();
    }

    std::vector<std::string> arguments = {argv[0]};
    arguments.insert(arguments.end(), argv + next, argv + argc);
    return launcher::RunHeadless(arguments);
}
