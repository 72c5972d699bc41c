/*
 * Turns SIGINT and SIGTERM into a flag that TerminationRequested reads and a Wake on the Wakeup
 * that WatchTerminationRequests registered.
 */
#include "platform/Console.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace launcher::platform {
namespace {

std::atomic<Wakeup*> terminationWakeup{nullptr};
volatile sig_atomic_t terminationRequested = 0;

// Touches only the sig_atomic_t flag and Wake, which is async-signal-safe.
void OnTerminationSignal(int) {
    terminationRequested = 1;
    if (Wakeup* wakeup = terminationWakeup.load()) {
        wakeup->Wake();
    }
}

}  // namespace

bool WatchTerminationRequests(Wakeup& wakeup) {
    // Registered before the handler is installed, so the handler always finds the Wakeup.
    terminationWakeup = &wakeup;
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0;
}

bool TerminationRequested() {
    return terminationRequested != 0;
}

bool StandardErrorIsTerminal() {
    return ::isatty(STDERR_FILENO) == 1;
}

void TakeConsole(bool) {}

}  // namespace launcher::platform
