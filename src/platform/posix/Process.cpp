#include "platform/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace launcher::platform {
namespace {

constexpr int kLowestPriority = 19;

// Everything below runs in a child of a possibly multi-threaded process, between fork and
// exec: async-signal-safe calls only.

[[noreturn]] void ReportAndExit(int errorPipe) {
    int error = errno;
    ssize_t ignored = ::write(errorPipe, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

// Leaves only standard input and output (on the null device) to the new program.
bool ReplaceInheritedHandles(int openMax) {
    int null = ::open("/dev/null", O_RDWR);
    if (null < 0) {
        return false;
    }
    for (int fd = 0; fd <= 2; ++fd) {
        if (::dup2(null, fd) < 0) {
            return false;
        }
    }
    if (null > 2) {
        ::close(null);
    }
    // Close-on-exec rather than closed, so that the error pipe still reports a failed exec.
    if (::close_range(3, ~0u, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < openMax; ++fd) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    return true;
}

void ResetSignals() {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        sigaction(signal, &defaults, nullptr);  // fails harmlessly for SIGKILL, SIGSTOP
    }
}

[[noreturn]] void RunGrandchild(char* const* argv, int errorPipe, int openMax,
                                ProcessPriority priority) {
    ResetSignals();
    if (priority == ProcessPriority::kIdle) {
        if (::setpriority(PRIO_PROCESS, 0, kLowestPriority) != 0) {
            ReportAndExit(errorPipe);
        }
    } else {
        // Lowering the nice value needs a right that a user may not have: then keep ours.
        ::setpriority(PRIO_PROCESS, 0, 0);
    }
    if (!ReplaceInheritedHandles(openMax)) {
        ReportAndExit(errorPipe);
    }
    ::execv(argv[0], argv);
    ReportAndExit(errorPipe);
}

}  // namespace

bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   ProcessPriority priority) {
    std::string programText = program.string();
    std::vector<char*> argv;
    argv.push_back(programText.data());
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    long openMax = ::sysconf(_SC_OPEN_MAX);
    int limit = openMax > 0 && openMax < 65536 ? static_cast<int>(openMax) : 65536;

    // The children write errno here when a step fails; a successful exec closes it silently.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        return false;
    }
    pid_t child = ::fork();
    if (child < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return false;
    }
    if (child == 0) {
        // The intermediate child starts the session and leaves at once, so the program is
        // adopted by init and never becomes our zombie.
        ::close(errorPipe[0]);
        if (::setsid() < 0) {
            ReportAndExit(errorPipe[1]);
        }
        pid_t grandchild = ::fork();
        if (grandchild < 0) {
            ReportAndExit(errorPipe[1]);
        }
        if (grandchild == 0) {
            RunGrandchild(argv.data(), errorPipe[1], limit, priority);
        }
        ::_exit(0);
    }
    ::close(errorPipe[1]);
    int error = 0;
    ssize_t received;
    do {
        received = ::read(errorPipe[0], &error, sizeof error);
    } while (received < 0 && errno == EINTR);
    ::close(errorPipe[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return received == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ScriptKind NativeScriptKind() {
    return ScriptKind::kShell;
}

bool StartScriptDetached(const std::filesystem::path& script) {
    return StartDetached("/bin/sh", {"--", script.string()});
}

bool LooksLikeNativeExecutable(std::string_view bytes) {
    return bytes.starts_with(
        "\x7f"
        "ELF");
}

}  // namespace launcher::platform
