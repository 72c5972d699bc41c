#pragma once

#include <string>
#include <vector>

namespace launcher {

// Runs the launcher with the headless front end: start-up, the update, serving until SIGINT or
// SIGTERM, shut-down. arguments is the command line as the application sees it (arguments[0]
// is the program). Answers the exit status: 0 served until stopped or handed over to a
// launcher update ("updating" printed), 1 start-up failed or the update stopped or was
// interrupted, 2 no game address.
int RunHeadless(const std::vector<std::string>& arguments,
                const std::vector<std::string>& restartArguments = {});

}  // namespace launcher
