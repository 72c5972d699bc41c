/*
 * Runs the built launcher as a separate process, found through the LAUNCHER_BIN environment
 * variable, and checks its exit status and captured output. Package copies the program and appends
 * a tail, usually a ZIP made by MakeZip, so each case shows what the launcher does with what it
 * finds after its own bytes; RunProgram spawns it and collects stdout and stderr from files in a
 * temporary folder.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/TestFiles.h"

namespace {

using testing_support::MakeZip;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct ProgramRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs the program with its output captured in files.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args) {
    TempDir dir;
    const std::string outPath = dir / "stdout";
    const std::string errPath = dir / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptors 1 and 2 of the child are opened on files in a fresh folder, so the child's
    // output stays apart from the test's own.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    // argv holds pointers into the strings of all, which must stay alive and unchanged until
    // posix_spawn returns.
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    ProgramRun run;
    pid_t pid = 0;
    // environ hands the test's environment on, so variables set for the test reach the launcher.
    int spawned = posix_spawn(&pid, all[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A run ended by a signal has no exit status and records -1, which no case expects.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The files are read before dir goes out of scope at return.
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
}

std::filesystem::path Launcher() {
    return testing_support::ProgramFromEnv("LAUNCHER_BIN");
}

// Packages the built launcher the way the operator's tool does: the program, then the skin.
std::filesystem::path Package(const TempDir& dir, const std::string& appended) {
    auto path = dir / "packaged-launcher";
    WriteFile(path, ReadFile(Launcher()) + appended);
    // owner_all makes the copy executable, so RunProgram can spawn it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Messages on stderr take the "caption: text" form the recording presenter uses; a linkCount of 0
// fails silently, as in FatalChecks, so only status 1 tells.
TEST(LauncherProgram, StartsWithItsSkinOrSaysWhyNot) {
    const std::string goodIni = "[global]\nlinkCount=1\ntitle=仙境传说\n";
    const struct {
        const char* name;
        std::string appended;
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"good skin", MakeZip({{"config/cg.txt", goodIni}, {"config/main1.png", "png"}}), 0,
         "configuration loaded: 仙境传说\n", ""},
        {"nothing appended", "", 1, "", "启动失败: 没有附加配置文件,请打包配置文件\n"},
        {"tail that is no ZIP", "not a zip archive at all", 1, "", "启动失败: OpenZip失败\n"},
        {"skin without cg.txt", MakeZip({{"config/main1.png", "png"}}), 1, "",
         "启动失败: 读取ini文件失败\n"},
        {"configuration name in capitals", MakeZip({{"CONFIG/CG.TXT", goodIni}}), 1, "",
         "启动失败: 读取ini文件失败\n"},
        {"key of the wrong length", MakeZip({{"config/cg.txt", goodIni + "aesKey=short\n"}}), 1, "",
         "load fail: len error\n"},
        {"no links", MakeZip({{"config/cg.txt", "[global]\nlinkCount=0\n"}}), 1, "", ""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ProgramRun run = RunProgram(Package(dir, c.appended), {});
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

TEST(LauncherProgram, HelpAndVersion) {
    ProgramRun help = RunProgram(Launcher(), {"--help"});
    EXPECT_EQ(help.status, 0);
    // Only the start of the version line, "launcher ", is checked, through rfind at position 0.
    EXPECT_NE(help.out.find("not built"), std::string::npos) << help.out;
    EXPECT_EQ(help.err, "");
    ProgramRun version = RunProgram(Launcher(), {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("launcher ", 0), 0u) << version.out;
}

}  // namespace
