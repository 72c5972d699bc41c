/*
 * Runs a program as a child process with its standard output and standard error sent to files in a
 * TempDir. It waits for the child to end and returns the exit status and both captured texts in a
 * ProgramRun. On Windows it builds a quoted command line and calls CreateProcessW with inherited
 * file handles; on other systems it uses posix_spawn with file actions. A start that fails is
 * reported to googletest with ADD_FAILURE and returns a ProgramRun with status -1 and empty texts.
 */
#include "common/Programs.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include "platform/win32/WindowsApi.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "common/TestFiles.h"

namespace testing_support {

#ifdef _WIN32
namespace {

HANDLE CreateOutputFile(const std::filesystem::path& path) {
    // The handle is made inheritable so that CreateProcessW, called with inheritance on, passes it
    // to the child as its output.
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    return CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
    TempDir dir;
    const std::filesystem::path outPath = dir / "stdout";
    const std::filesystem::path errPath = dir / "stderr";
    namespace win32 = launcher::platform::win32;
    std::wstring commandLine = win32::QuotedArgument(program.wstring());
    for (const std::string& arg : args) {
        commandLine += L" " + win32::QuotedArgument(win32::Utf8ToWide(arg));
    }
    ProgramRun run;
    HANDLE out = CreateOutputFile(outPath);
    HANDLE err = CreateOutputFile(errPath);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = INVALID_HANDLE_VALUE;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    // This short-circuits: when either file failed to open, CreateProcessW is not called and
    // started is false.
    const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    // The parent's copies are closed whether or not the start succeeded. The child holds its own
    // inherited copies, so only the child keeps the files open.
    if (out != INVALID_HANDLE_VALUE) {
        CloseHandle(out);
    }
    if (err != INVALID_HANDLE_VALUE) {
        CloseHandle(err);
    }
    if (!started) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    DWORD status = 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    if (GetExitCodeProcess(process.hProcess, &status)) {
        run.status = static_cast<int>(status);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The files are read only after the child has ended, so its output is complete.
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}
#else
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
    TempDir dir;
    const std::string outPath = dir / "stdout";
    const std::string errPath = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 are opened on the files in the child only. The paths lie in a fresh
    // folder, so there is no earlier content to truncate.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must stay alive and unchanged until posix_spawn
    // returns. all[0] is the program itself, given as argv[0].
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t pid = 0;
    // posix_spawn does not search PATH, so program must be a path to the file. The child inherits
    // this process's environment.
    int spawned = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    int status = 0;
    // The wait is retried only when a signal interrupted it.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status, so its status is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}
#endif

std::string OwnNiceValue() {
#ifdef _WIN32
    return "";
#else
    // getpriority with PRIO_PROCESS and who 0 gives the calling process's nice value, which is
    // turned into text.
    return std::to_string(getpriority(PRIO_PROCESS, 0));
#endif
}

std::string PackagedLauncher(const std::string& config) {
    // The ZIP bytes follow the program's bytes directly, which makes a launcher file with its skin
    // appended.
    return ReadFile(ProgramFromEnv("LAUNCHER_BIN")) +
           MakeZip({{"config/cg.txt", config}, {"config/main1.png", "png"}});
}

}  // namespace testing_support
