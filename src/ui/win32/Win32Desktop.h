#pragma once

#include <string>
#include <vector>

namespace launcher::winui {

// Runs the launcher with its windows on the Windows desktop: start-up, the windows the
// application asks for, shut-down. arguments is the command line as the application sees it
// (arguments[0] is the program). Answers the exit status: 0 the run ended normally (or handed
// over to a launcher update), 1 start-up failed.
int RunDesktop(const std::vector<std::string>& arguments);

}  // namespace launcher::winui
