/*
 * Runs one headless launcher session and turns its result into the process exit status. The wakeup
 * is set up first and tied to termination requests, because every HeadlessFrontEnd loop blocks on
 * it. LauncherApp then runs InitInstance and ExitInstance against the front end. The Outcome the
 * front end recorded decides the status.
 */
#include "headless/Headless.h"

#include <cstdio>

#include "app/LauncherApp.h"
#include "headless/HeadlessFrontEnd.h"
#include "platform/Console.h"
#include "platform/Wakeup.h"

namespace launcher {
namespace {

constexpr int kServedStatus = 0;
constexpr int kFailedStatus = 1;
constexpr int kNoGameAddressStatus = 2;

}  // namespace

int RunHeadless(const std::vector<std::string>& arguments,
                const std::vector<std::string>& restartArguments, bool repair) {
    platform::Wakeup wakeup;
    if (!wakeup.IsValid() || !platform::WatchTerminationRequests(wakeup)) {
        std::fputs("launcher: cannot set up the event loop\n", stderr);
        return kFailedStatus;
    }
    HeadlessFrontEnd frontEnd(wakeup);
    frontEnd.SetRepair(repair);
    LauncherApp app;
    // A launcher update goes on with the operator's run: the new launcher gets these.
    app.SetRestartArguments(restartArguments);
    const bool started = app.InitInstance(frontEnd, arguments);
    // ExitInstance runs even when start-up failed, and a true answer (an update handed over) wins
    // over the failed start.
    const bool updating = app.ExitInstance();
    if (updating) {
        std::puts("updating");
        std::fflush(stdout);
        return kServedStatus;
    }
    if (!started) {
        return kFailedStatus;
    }
    switch (frontEnd.GetOutcome()) {
        case HeadlessFrontEnd::Outcome::kServed:
        case HeadlessFrontEnd::Outcome::kRepaired:
            return kServedStatus;
        case HeadlessFrontEnd::Outcome::kNeedsDesktop:
            return kNoGameAddressStatus;
        // Here the application asked to end, but ExitInstance handed no update over.
        case HeadlessFrontEnd::Outcome::kQuitRequested:
            std::fputs("launcher: the launcher update could not be started\n", stderr);
            return kFailedStatus;
        case HeadlessFrontEnd::Outcome::kNothingShown:
        case HeadlessFrontEnd::Outcome::kUpdateStopped:
        case HeadlessFrontEnd::Outcome::kInterrupted:
        case HeadlessFrontEnd::Outcome::kRepairIncomplete:
            return kFailedStatus;
    }
    return kFailedStatus;
}

}  // namespace launcher
