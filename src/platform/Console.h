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

namespace launcher::platform {

// Standard output and error of a program of the graphical subsystem (Windows) go nowhere: this
// sends those that go nowhere to the console the program was started from, and with openOne to
// a console of its own when there is none to attach to. Streams already redirected (to a file,
// a pipe) stay as they are. Elsewhere it does nothing.
void TakeConsole(bool openOne);

}  // namespace launcher::platform
