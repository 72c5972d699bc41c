#pragma once

#include <string>
#include <vector>

namespace launcher {

// Runs the launcher with the headless front end: start-up, the update, serving until SIGINT or
// SIGTERM, shut-down. arguments is the command line as the application sees it (arguments[0]
// is the program). Answers the exit status: 0 served until stopped or handed over to a
// launcher update ("updating" printed), 1 start-up failed or the update stopped or was
// interrupted, 2 no game address. With repair, the cache is repaired after the update instead
// of serving the game: 0 then means every cached resource is current, 1 that the repair could
// not check or fetch everything again.
int RunHeadless(const std::vector<std::string>& arguments,
                const std::vector<std::string>& restartArguments = {}, bool repair = false);

}  // namespace launcher
