#pragma once

#include "platform/Wakeup.h"

// The terminal the program runs in and requests from outside to end it.
namespace launcher::platform {

// From now on a request to end the program (SIGINT or SIGTERM here; Ctrl+C or the console
// closing on Windows) no longer ends it: it is recorded and wakes wakeup, which must live until
// the program ends. False when the handlers cannot be installed.
bool WatchTerminationRequests(Wakeup& wakeup);

// True once such a request has arrived.
bool TerminationRequested();

// True when standard error goes to a terminal.
bool StandardErrorIsTerminal();

}  // namespace launcher::platform
