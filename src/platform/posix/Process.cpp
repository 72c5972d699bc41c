#include "platform/Process.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace launcher::platform {
namespace {

constexpr int kLowestPriority = 19;

// The ELF header fields that a program for this machine carries.
#if defined(__x86_64__)
constexpr unsigned kNativeMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kNativeMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr unsigned kNativeMachine = EM_386;
#elif defined(__arm__)
constexpr unsigned kNativeMachine = EM_ARM;
#elif defined(__riscv)
constexpr unsigned kNativeMachine = EM_RISCV;
#else
#error "name this architecture's ELF machine number"
#endif
constexpr unsigned char kNativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kNativeByteOrder =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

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
    // At kNormal the program keeps the nice value it inherited: ours.
    if (priority == ProcessPriority::kIdle &&
        ::setpriority(PRIO_PROCESS, 0, kLowestPriority) != 0) {
        ReportAndExit(errorPipe);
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

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

std::optional<std::string> EnvironmentVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

ScriptKind NativeScriptKind() {
    return ScriptKind::kShell;
}

bool StartScriptDetached(const std::filesystem::path& script) {
    return StartDetached("/bin/sh", {"--", script.string()}, ProcessPriority::kNormal);
}

void LeaveIdlePriority() {}

std::optional<std::string> WhyNotNativeExecutable(std::string_view bytes) {
    if (!bytes.starts_with(ELFMAG)) {
        return "not an ELF file";
    }
    if (bytes.size() < sizeof(ElfW(Ehdr))) {
        return "the ELF header is cut short";
    }
    ElfW(Ehdr) header;
    std::memcpy(&header, bytes.data(), sizeof header);
    if (header.e_ident[EI_CLASS] != kNativeClass) {
        const char* native = kNativeClass == ELFCLASS64 ? "64" : "32";
        switch (header.e_ident[EI_CLASS]) {
            case ELFCLASS32:
            case ELFCLASS64:
                return std::string(header.e_ident[EI_CLASS] == ELFCLASS32 ? "a 32" : "a 64") +
                       "-bit program; this machine runs " + native + "-bit ones";
            default:
                return "an ELF file of no known word size";
        }
    }
    if (header.e_ident[EI_DATA] != kNativeByteOrder) {
        return "a program of the other byte order";
    }
    if (header.e_type != ET_EXEC && header.e_type != ET_DYN) {
        return "not a program (ELF type " + std::to_string(header.e_type) + ")";
    }
    if (header.e_machine != kNativeMachine) {
        return "a program for another architecture (ELF machine " +
               std::to_string(header.e_machine) + ", this machine is " +
               std::to_string(kNativeMachine) + ")";
    }
    return std::nullopt;
}

std::optional<int64_t> RaiseOpenFileLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return std::nullopt;
    }
    if (limit.rlim_cur != limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        // Some systems refuse an unlimited soft limit for files; the hard limit is then above
        // what the kernel takes, and the soft one stays.
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > static_cast<rlim_t>(std::numeric_limits<int64_t>::max())) {
        return std::numeric_limits<int64_t>::max();
    }
    return static_cast<int64_t>(limit.rlim_cur);
}

}  // namespace launcher::platform
