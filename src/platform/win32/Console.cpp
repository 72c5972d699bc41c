#include "platform/Console.h"

#include "WindowsApi.h"

#include <atomic>
#include <cstdio>

// Ctrl+C and Ctrl+Break in the console, and the console's window being closed (or the user
// logging off, the system shutting down), reach the program as console control events, each on
// a thread the system starts for it.
namespace launcher::platform {
namespace {

std::atomic<Wakeup*> terminationWakeup{nullptr};
std::atomic<bool> terminationRequested{false};

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            break;
        default:
            return FALSE;
    }
    terminationRequested = true;
    if (Wakeup* wakeup = terminationWakeup.load()) {
        wakeup->Wake();
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process as soon as this handler returns from one of these.
        // Holding on gives the program the few seconds the system allows to end by itself;
        // the process's end finishes this thread too.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

bool WatchTerminationRequests(Wakeup& wakeup) {
    terminationWakeup = &wakeup;
    return ::SetConsoleCtrlHandler(&OnConsoleControl, TRUE) != 0;
}

bool TerminationRequested() {
    return terminationRequested.load();
}

bool StandardErrorIsTerminal() {
    // A console answers its mode; a file or a pipe does not.
    DWORD mode = 0;
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE && ::GetConsoleMode(error, &mode) != 0;
}

void TakeConsole(bool openOne) {
    auto nowhere = [](DWORD which) {
        const HANDLE handle = ::GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
               ::GetFileType(handle) == FILE_TYPE_UNKNOWN;
    };
    const bool output = nowhere(STD_OUTPUT_HANDLE);
    const bool error = nowhere(STD_ERROR_HANDLE);
    if (!output && !error) {
        return;
    }
    if (!::AttachConsole(ATTACH_PARENT_PROCESS) && !(openOne && ::AllocConsole())) {
        return;
    }
    // The C library's streams follow the console's output.
    if (output) {
        std::freopen("CONOUT$", "w", stdout);
    }
    if (error) {
        std::freopen("CONOUT$", "w", stderr);
    }
}

}  // namespace launcher::platform
