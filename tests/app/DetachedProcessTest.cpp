#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>

#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
using launcher::platform::ProcessPriority;
using launcher::platform::StartDetached;
using launcher::platform::StartScriptDetached;
using launcher::platform::WhyNotNativeExecutable;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// Waits for a report that its writer renames into place once it is complete, so that its
// existence means its content is all there.
bool WaitForRenamedReport(const fs::path& path) {
    return testing_support::WaitUntil([&] { return fs::exists(path); });
}

// Field n (1-based, as in proc(5)) of /proc/<pid>/stat text.
std::string StatField(const std::string& stat, int n) {
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    for (int i = 3; i <= n; ++i) {
        rest >> field;
    }
    return field;
}

std::string StatusLine(const std::string& status, const std::string& key) {
    size_t at = status.find("\n" + key + ":");
    return at == std::string::npos ? "" : status.substr(at + 1, status.find('\n', at + 1) - at - 1);
}

int ZombieChildren() {
    int zombies = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string stat = ReadFile(entry.path() / "stat");
        if (!stat.empty() && StatField(stat, 4) == std::to_string(getpid()) &&
            StatField(stat, 3) == "Z") {
            ++zombies;
        }
    }
    return zombies;
}

// A detached process reports what it inherited: its /proc entries as the shell sees them.
TEST(DetachedProcessTest, RunsInItsOwnSessionAtLowestPriorityWithNothingInherited) {
    TempDir dir;
    const fs::path report = dir / "report";
    // An open descriptor without close-on-exec, a blocked and an ignored signal.
    WriteFile(dir / "leaked", "");
    int leaked = ::open((dir / "leaked").c_str(), O_RDONLY);
    ASSERT_GE(leaked, 3);
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    auto previousPipe = signal(SIGPIPE, SIG_IGN);

    // The shell's own descriptors are listed before any redirection changes them; the signal
    // state is read by a child, since the shell blocks signals for moments of its own.
    const std::string temporary = "'" + report.string() + ".tmp'";
    const std::string script = "fds=$(ls -l /proc/$$/fd) && cd /proc/$$ && cat stat > " +
                               temporary + " && echo >> " + temporary +
                               " && cat /proc/self/status >> " + temporary +
                               " && printf '%s\\n' \"$fds\" >> " + temporary + " && mv " +
                               temporary + " '" + report.string() + "'";
    bool started = StartDetached("/bin/sh", {"-c", script});

    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    signal(SIGPIPE, previousPipe);
    ::close(leaked);
    ASSERT_TRUE(started);
    EXPECT_EQ(ZombieChildren(), 0);
    ASSERT_TRUE(WaitForRenamedReport(report));

    const std::string text = ReadFile(report);
    const std::string stat = text.substr(0, text.find('\n'));
    EXPECT_NE(StatField(stat, 4), std::to_string(getpid())) << "parent";
    EXPECT_NE(StatField(stat, 6), std::to_string(getsid(0))) << "session";
    EXPECT_EQ(StatField(stat, 19), "19") << "nice";
    EXPECT_EQ(StatusLine(text, "SigBlk"), "SigBlk:\t0000000000000000");
    // Signals 32 and up to SIGRTMIN belong to the C library, which neither lets a program
    // change them nor resets them; a parent that ignores them passes that on unseen.
    const std::string ignored = StatusLine(text, "SigIgn");
    ASSERT_EQ(ignored.rfind("SigIgn:\t", 0), 0u) << ignored;
    const uint64_t ignoredMask = std::stoull(ignored.substr(8), nullptr, 16);
    const uint64_t resettable = 0x7fffffffull | (~0ull << (SIGRTMIN - 1));  // 1-31, SIGRTMIN up
    EXPECT_EQ(ignoredMask & resettable, 0u) << ignored;
    const std::string fds = text.substr(text.find("\ntotal"));
    for (int fd = 0; fd <= 2; ++fd) {
        EXPECT_NE(fds.find(" " + std::to_string(fd) + " -> /dev/null"), std::string::npos) << fds;
    }
    EXPECT_EQ(fds.find((dir / "leaked").string()), std::string::npos) << fds;
}

// Starts a program that reports its nice value from a child of this test that runs at the
// nice value starter, as a launcher the user started with "nice" would. False when it could not.
bool StartFromChildAt(int starter, ProcessPriority priority, const fs::path& report) {
    const std::string script = "nice > '" + report.string() + "'";
    const pid_t child = ::fork();
    if (child == 0) {
        const bool started = ::setpriority(PRIO_PROCESS, 0, starter) == 0 &&
                             StartDetached("/bin/sh", {"-c", script}, priority);
        ::_exit(started ? 0 : 1);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

// A launcher started again for the user runs at the priority of the launcher that starts it,
// whatever that is (nice values only go up without special rights); only work in the
// background runs at the lowest.
TEST(DetachedProcessTest, StartsAtTheStartersPriorityOrTheLowest) {
    const int ours = getpriority(PRIO_PROCESS, 0);
    const int lowered = std::min(ours + 7, 19);
    const struct {
        ProcessPriority priority;
        int starter;
        int expected;
    } cases[] = {
        {ProcessPriority::kNormal, ours, ours},
        {ProcessPriority::kNormal, lowered, lowered},
        {ProcessPriority::kIdle, ours, 19},
        {ProcessPriority::kIdle, lowered, 19},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "idle " << (c.priority == ProcessPriority::kIdle)
                                        << ", started from nice " << c.starter);
        const fs::path report = dir / "nice";
        fs::remove(report);
        ASSERT_TRUE(StartFromChildAt(c.starter, c.priority, report));
        EXPECT_TRUE(testing_support::FileComesToHold(report, std::to_string(c.expected) + "\n"));
    }
}

TEST(DetachedProcessTest, ReportsAProgramThatCannotStart) {
    TempDir dir;
    WriteFile(dir / "not-executable", "#!/bin/sh\n");
    for (const fs::path& program : {dir / "missing", dir / "not-executable", dir.path()}) {
        EXPECT_FALSE(StartDetached(program, {})) << program;
    }
    EXPECT_EQ(ZombieChildren(), 0);
}

TEST(DetachedProcessTest, StartsAScriptUnderAnAwkwardName) {
    TempDir dir;
    const fs::path script = dir / "-it's a $cript.sh";
    const fs::path marker = dir / "ran";
    WriteFile(script, "echo ran > '" + marker.string() + "'\n");
    ASSERT_TRUE(StartScriptDetached(script));
    EXPECT_TRUE(testing_support::FileComesToHold(marker, "ran\n"));
}

TEST(DetachedProcessTest, RecognisesExecutablesOfThisMachine) {
    const std::string elf = ReadFile("/bin/true").substr(0, 64);
    auto changed = [&](size_t offset, char value) {
        std::string bytes = elf;
        bytes[offset] = value;
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool executable;
    } cases[] = {
        {"a program of this machine", elf, true},
        {"a shared object is a program too", changed(16, ET_DYN), true},
        {"magic only",
         "\x7f"
         "ELF",
         false},
        {"header cut short", elf.substr(0, 40), false},
        {"32-bit header padded with zeros",
         std::string("\x7f"
                     "ELF\x01\x01\x01",
                     7) +
             std::string(57, '\0'),
         false},
        {"other word size", changed(EI_CLASS, ELFCLASS32), false},
        {"other byte order", changed(EI_DATA, ELFDATA2MSB), false},
        {"object file", changed(16, ET_REL), false},
        {"other architecture", changed(18, static_cast<char>(EM_S390)), false},
        {"empty", "", false},
        {"Windows program", std::string("MZ\x90\0\3\0\0\0", 8), false},
        {"script", "#!/bin/sh\n", false},
        {"magic not at the start",
         " \x7f"
         "ELF",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<std::string> why = WhyNotNativeExecutable(c.bytes);
        EXPECT_EQ(!why, c.executable) << why.value_or("");
        if (why) {
            EXPECT_FALSE(why->empty());
        }
    }
}

}  // namespace
