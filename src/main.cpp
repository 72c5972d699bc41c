// launcher: the packaged launcher program. It carries its skin in a ZIP archive appended to its
// own file, and shows its windows on the desktop, or runs without them (--headless). A build
// without the desktop front end (LAUNCHER_HEADLESS_ONLY) runs without them only.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "headless/Headless.h"
#include "platform/Process.h"
#include "support/Log.h"
#include "support/Unicode.h"
#ifndef LAUNCHER_HEADLESS_ONLY
#include "platform/Display.h"
#ifdef _WIN32
#include "platform/Console.h"
#include "ui/win32/Win32Desktop.h"
#else
#include "platform/Module.h"
#include "ui/Desktop.h"
#endif
#endif

#ifdef LAUNCHER_DESKTOP_MODULE
// The desktop front end's module, carried in the program (see src/CMakeLists.txt).
extern "C" const unsigned char launcher_desktop_image[];
// The embedded module runs from launcher_desktop_image up to, but not including, this symbol.
extern "C" const unsigned char launcher_desktop_image_end[];
#endif

namespace {

// The help text promises these statuses: 1 when start-up fails, and 2 for a usage error or a run
// that has no display or no game address.
constexpr int kFailedStatus = 1;
constexpr int kUsageStatus = 2;

// The help is printed in four pieces, in the order start, modes, options, exit. The modes and exit
// pieces differ between builds with and without the desktop front end.
constexpr const char* kUsageStart =
    R"(Usage: launcher [--headless] [--log-file PATH] [ARGUMENT...]
       launcher --help | --version

The launcher carries its skin and settings in a ZIP archive appended to its own
file (launcher-pack build appends one).

)";

constexpr const char* kUsageOptions =
    R"(
Options:
  --headless       run without windows, as above
  --log-file PATH  append the log to PATH (without it: the file named by
                   LAUNCHER_LOG, when set)
  -h, --help       show this help
  --version        show the program's version

)";

#ifdef LAUNCHER_HEADLESS_ONLY
constexpr const char* kUsageModes =
    R"(This launcher was built without windows (no desktop front end): it runs with
--headless only; without --headless it says so and ends with status 2.

With --headless it deletes the leftovers of an earlier self-update, loads its
skin and configuration, writes the desktop shortcut, prepares its resource
folder and starts the check for a newer launcher. The game address comes from
the skin's "firstUrl"; when "firstUrl" is a single character, the first ARGUMENT
that begins with neither "/" nor "-" is the game address. Without a game address
it says so and ends with status 2. With one, it runs the update. Progress goes
to standard error (one line redrawn on a terminal, one line per change
otherwise; while the dictionary or the movie downloads, with the bytes received
of the total, the speed and the time left), and so do message boxes, as
"caption: text" (questions are answered Cancel). A server that cannot be
reached is asked again after pauses growing to about a minute, until it answers
or the run is stopped. When the update has succeeded, standard output gets
  resource-server 127.0.0.1:PORT
  game-url URL        (the values of its query masked)
  ready
and the resource server serves the game until it is stopped (Ctrl+C, or the
console closing, on Windows; SIGINT or SIGTERM elsewhere).

When a newer launcher is published, it is downloaded, the update script is
started at exit and "updating" is printed; the new launcher starts with the
same options and arguments.
)";
constexpr const char* kUsageExit =
    R"(Exit status: 0 served until stopped, or handed over to a launcher update;
1 start-up failed, or the update stopped for good or was interrupted; 2 no
--headless, no game address, or a usage error.
)";
#else
// Adjacent literals join into one constant, and only the opening sentences about the display
// differ between Windows and other systems.
constexpr const char* kUsageModes =
#ifdef _WIN32
    R"(Without --headless it shows its windows on the desktop (a desktop that nobody
sees, as a service's, counts as none: it says so and ends with status 2). It
)"
#else
    R"(Without --headless it shows its windows on the desktop (it needs a display:
DISPLAY or WAYLAND_DISPLAY; without one it says so and ends with status 2). It
)"
#endif
    R"(deletes the leftovers of an earlier self-update, loads its skin and
configuration, writes the desktop shortcut, prepares its resource folder and
starts the check for a newer launcher. With the skin's "BoPlaySwf" set, the
skin's opening movie plays first, full screen. Then it opens the launcher window, whose
web area shows the operator's page until a page address carries the skin's
"gameheader" marker; that address becomes the game address and the update window
brings the game's resources up to date. The game address can also come from the
skin's "firstUrl" (the update window then opens at once); when "firstUrl" is a
single character, the first ARGUMENT that begins with neither "/" nor "-" is the
game address. "/autorun" as the first ARGUMENT starts the launcher window hidden
in the notification area. When the update has succeeded, the game window plays
the game movie until the player closes it (or the movie does). Closing it with the
window's own button asks first and starts a fresh launcher.

With --headless it starts in the same way and runs the update without windows.
Without a game address the launcher window would open: the launcher says so and
ends with status 2. Progress goes to standard error (one line redrawn on a
terminal, one line per change otherwise; while the dictionary or the movie
downloads, with the bytes received of the total, the speed and the time left),
and so do message boxes, as "caption: text" (questions are answered Cancel). A
server that cannot be reached is asked again after pauses growing to about a
minute, until it answers or the run is stopped. When the update has succeeded,
standard output gets
  resource-server 127.0.0.1:PORT
  game-url URL        (the values of its query masked)
  ready
and the resource server serves the game until SIGINT or SIGTERM.

In both modes, when a newer launcher is published, it is downloaded, the update
script is started at exit and "updating" is printed; with --headless the new
launcher starts with the same options and arguments.
)";
constexpr const char* kUsageExit =
    R"(Exit status: 0 the windows were closed, served until stopped, or handed over to
a launcher update; 1 start-up failed, or (--headless) the update stopped for
good or was interrupted; 2 no display without --headless, no game address with
--headless, or a usage error.
)";
#endif

#ifndef LAUNCHER_HEADLESS_ONLY
// Shows the windows. The desktop front end is loaded only now, with the toolkit it needs, so
// that a run without windows starts without it.
int RunDesktop([[maybe_unused]] int& argc, [[maybe_unused]] char** argv,
               const std::vector<std::string>& arguments) {
#if defined(_WIN32)
    // On Windows the desktop front end is compiled in and gets only the parsed arguments.
    return launcher::winui::RunDesktop(arguments);
#elif defined(LAUNCHER_DESKTOP_MODULE)
    // The image is the bytes between the two symbols, and its length is their pointer difference.
    std::span<const unsigned char> image(
        launcher_desktop_image,
        static_cast<size_t>(launcher_desktop_image_end - launcher_desktop_image));
    std::string error;
    void* module = launcher::platform::LoadModuleImage(image, "launcher-desktop", &error);
    auto* run = reinterpret_cast<launcher::ui::DesktopModuleEntry*>(
        launcher::platform::ModuleSymbol(module, launcher::ui::kDesktopModuleEntry));
    // One null check on the entry point covers both failures. The message tells a module that did
    // not load (module null, error filled) from one that lacks the entry point.
    if (run == nullptr) {
        std::fprintf(stderr, "launcher: cannot load the desktop front end: %s\n",
                     module == nullptr ? error.c_str() : "its entry point is missing");
        return kFailedStatus;
    }
    // argc goes by address, matching the int& that RunDesktop receives, so the module may change
    // it.
    return run(&argc, argv, &arguments);
#else
    return launcher::ui::RunDesktop(argc, argv, arguments);
#endif
}
#endif

// Prints the problem with a pointer to --help and answers status 2, which main returns.
int UsageError(const std::string& problem) {
    std::fprintf(stderr, "launcher: %s (see launcher --help)\n", problem.c_str());
    return kUsageStatus;
}

}  // namespace

// Reads the options, makes the checks that need only the options, installs the log sink, then
// hands the remaining arguments to the headless or desktop run.
int main(int argc, char** argv) {
    // In UTF-8, whatever the system's own encoding of command lines.
    const std::vector<std::string> given = launcher::platform::ProgramArguments(argc, argv);
#if defined(_WIN32) && !defined(LAUNCHER_HEADLESS_ONLY)
    // A program of the graphical subsystem: its lines go to the console it was started from.
    launcher::platform::TakeConsole(false);
#endif
    const int count = static_cast<int>(given.size());
    bool headless = false;
    const char* logFile = nullptr;
    int next = 1;
    // Options are read only up to the first word that is not one, or up to "--". A later
    // "--headless" is therefore an ARGUMENT. Example: "launcher --headless /autorun" leaves next
    // at 2.
    for (; next < count; ++next) {
        const std::string_view option = given[next];
        // --help and --version end the run at once, and any options after them are never checked.
        if (option == "--help" || option == "-h") {
            std::fputs(kUsageStart, stdout);
            std::fputs(kUsageModes, stdout);
            std::fputs(kUsageOptions, stdout);
            std::fputs(kUsageExit, stdout);
            return 0;
        }
        if (option == "--version") {
            std::printf("launcher %s\n", LAUNCHER_VERSION);
            return 0;
        }
        if (option == "--headless") {
            headless = true;
        } else if (option == "--log-file") {
            // A --log-file with no path after it is a usage error. Example: "launcher --log-file"
            // has count 2, and next becomes 2, which equals count.
            if (++next == count) {
                return UsageError("--log-file needs a path");
            }
            logFile = given[next].c_str();
        } else if (option == "--") {
            // "--" itself is skipped, so a word after it that begins with "--" reaches the
            // application.
            ++next;
            break;
        } else if (option.starts_with("--")) {
            return UsageError("unknown option " + std::string(option));
        } else {
            break;
        }
    }
#ifdef LAUNCHER_HEADLESS_ONLY
    // A build without windows refuses to run without --headless and returns the usage status.
    if (!headless) {
        std::fputs(
            "launcher: this launcher was built without windows; run launcher --headless "
            "(see launcher --help)\n",
            stderr);
        return kUsageStatus;
    }
#else
    // Without a display the desktop run is refused, unless QT_QPA_PLATFORM names a Qt platform
    // plugin to use instead.
    if (!headless && !launcher::platform::DisplayAvailable() &&
        std::getenv("QT_QPA_PLATFORM") == nullptr) {
        std::fputs(
            "launcher: no display to show the windows on (DISPLAY is not set); run "
            "launcher --headless to work without windows\n",
            stderr);
        return kUsageStatus;
    }
#endif
    // The log sink is installed only after the option checks, so a usage error never creates or
    // appends to a log file.
    if (logFile != nullptr) {
        // A log file named on the command line that cannot be opened stops the run with status 1.
        // The environment's sink, when used instead, is not checked.
        if (!ostlib::InstallFileLogSink(launcher::PathFromUtf8(logFile))) {
            std::fprintf(stderr, "launcher: cannot open the log file %s\n", logFile);
            return kFailedStatus;
        }
    } else {
        ostlib::InstallLogSinkFromEnvironment();
    }

    // The application sees the program name followed by what comes after the options. Example:
    // "launcher --headless -- /autorun x" gives next 3 and the arguments {launcher, /autorun, x}.
    std::vector<std::string> arguments = {given.empty() ? std::string() : given[0]};
    // std::min keeps the start within the vector when given is empty and next (1) would pass its
    // end.
    arguments.insert(arguments.end(), given.begin() + std::min(next, count), given.end());
    // A launcher update starts the new launcher with the same options and arguments.
    const std::vector<std::string> restartArguments(given.begin() + std::min(1, count),
                                                    given.end());
#ifdef LAUNCHER_HEADLESS_ONLY
    // Unlike arguments, restartArguments keeps the options, so the new launcher also runs with
    // --headless and the same log file.
    return launcher::RunHeadless(arguments, restartArguments);
#else
    if (headless) {
#ifdef _WIN32
        // Without a console to print its lines on, a console of its own.
        launcher::platform::TakeConsole(true);
#endif
        // Only the headless run receives restartArguments.
        return launcher::RunHeadless(arguments, restartArguments);
    }
    // The desktop run gets the raw argc and argv alongside the parsed arguments, and no restart
    // arguments.
    return RunDesktop(argc, argv, arguments);
#endif
}
