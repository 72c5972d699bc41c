#pragma once

#include <string>
#include <vector>

namespace launcher::ui {

// Runs the launcher with its windows: start-up, the launcher window or the update, shut-down.
// argc and argv are the process's own (the GUI toolkit reads its options from them); arguments
// is the command line as the application sees it (arguments[0] is the program). Answers the
// exit status: 0 the run ended normally (or handed over to a launcher update), 1 start-up
// failed.
int RunDesktop(int& argc, char** argv, const std::vector<std::string>& arguments);

// RunDesktop as the desktop module exports it, and the name it has there.
using DesktopModuleEntry = int(int* argc, char** argv, const std::vector<std::string>* arguments);
inline constexpr char kDesktopModuleEntry[] = "LauncherRunDesktop";

}  // namespace launcher::ui
