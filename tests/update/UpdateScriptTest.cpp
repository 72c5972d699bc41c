#include "update/UpdateScript.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Programs.h"
#include "common/ScopedEnv.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"

namespace {

namespace fs = std::filesystem;
using launcher::BuildUpdateBatch;
using launcher::BuildUpdateShellScript;
using testing_support::FileComesToHold;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(UpdateScriptTest, BatchFileBytes) {
    struct Case {
        const char* folder;
        const char* download;
        const char* name;
        const char* path;
        std::string expected;
    } cases[] = {
        {R"(C:\Game\tarn_vuq\)", "987Launcher_new.exe", "L.exe", R"(C:\Game\L.exe)",
         "@ping 127.0.0.1 -n 1 -w 1000 > nul \r\n"
         R"(rename  "C:\\Game\\tarn_vuq\\987Launcher_new.exe" "L.exe")"
         "\r\n"
         R"(move  "C:\\Game\\tarn_vuq\\L.exe" "C:\\Game\\L.exe")"
         "\r\n"
         R"("C:\\Game\\L.exe")"
         "\r\n"},
        // Blanks and 8-bit code-page bytes pass through unchanged.
        {"D:\\My Games\\\xd3\xce\xcf\xb7\\spid\\", "-5Launcher.exe", "Launcher.exe",
         "D:\\My Games\\\xd3\xce\xcf\xb7\\Launcher.exe",
         "@ping 127.0.0.1 -n 1 -w 1000 > nul \r\n"
         "rename  \"D:\\\\My Games\\\\\xd3\xce\xcf\xb7\\\\spid\\\\-5Launcher.exe\" "
         "\"Launcher.exe\"\r\n"
         "move  \"D:\\\\My Games\\\\\xd3\xce\xcf\xb7\\\\spid\\\\Launcher.exe\" "
         "\"D:\\\\My Games\\\\\xd3\xce\xcf\xb7\\\\Launcher.exe\"\r\n"
         "\"D:\\\\My Games\\\\\xd3\xce\xcf\xb7\\\\Launcher.exe\"\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildUpdateBatch(c.folder, c.download, c.name, c.path), c.expected) << c.path;
    }
}

// The new launcher gets the running one's arguments, each whole: "%" written twice (cmd would
// expand it even in quotes), the backslashes before a closing quote doubled (the program would
// read them as escaping it); an argument a batch file cannot carry is left out.
TEST(UpdateScriptTest, BatchFileStartsTheNewLauncherWithTheArguments) {
    EXPECT_EQ(
        BuildUpdateBatch(R"(C:\G\res\)", "1L.exe", "L.exe", R"(C:\G\L.exe)",
                         {"--headless", "http://g.test/?a=1&b=100%|x>y^", R"(C:\dir\)", "a b", ""}),
        "@ping 127.0.0.1 -n 1 -w 1000 > nul \r\n"
        R"(rename  "C:\\G\\res\\1L.exe" "L.exe")"
        "\r\n"
        R"(move  "C:\\G\\res\\L.exe" "C:\\G\\L.exe")"
        "\r\n"
        R"("C:\\G\\L.exe" "--headless" "http://g.test/?a=1&b=100%%|x>y^" "C:\dir\\" "a b" "")"
        "\r\n");
    const std::string script = launcher::BuildUpdateScript(
        launcher::platform::ScriptKind::kBatch, "res", "1L.exe", "L.exe",
        {"--headless", "say \"hi\"", "line\nbreak", std::string("nul\0", 4), "last"});
    EXPECT_TRUE(script.ends_with(R"(" "--headless" "last")"
                                 "\r\n"))
        << script;
}

std::string ShellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs the generated script for launchers in folders with names the shell would otherwise
// expand, split or execute, and checks that the download replaced the launcher and was
// started under the launcher's path.
TEST(UpdateScriptTest, ShellScriptSwapsInTheDownloadWhateverThePaths) {
    if (launcher::platform::NativeScriptKind() != launcher::platform::ScriptKind::kShell) {
        GTEST_SKIP() << "shell scripts are this system's update scripts only on POSIX";
    }
    struct Case {
        const char* what;
        const char* resourceFolder;
        const char* launcherFolder;
        const char* launcherName;
        const char* downloadName;
    } cases[] = {
        {"plain", "tarn_vuq", "app", "launcher", "987launcher"},
        {"blanks", "res dir", "my  app", "Launcher new", "987 Launcher new"},
        {"quotes", "it's", "\"quoted\" 'both'", "O'Brien's", "987'"},
        {"expansions", "$HOME", "$(touch injected)", "`touch injected`", "987${PATH}"},
        {"line breaks", "line\nbreak", "tab\there", "cr\rname", "987\n"},
        {"options and globs", "-rf", "*", "[a]?", "-987"},
        {"shell syntax", "back\\slash", "a;b|c&d", "x>y<z", "987;exit 1"},
        {"non-ASCII", "资源", "游戏", "启动器", "987启动器"},
    };
    TempDir base;
    std::string driver;
    std::vector<fs::path> launchers;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const fs::path root = base / ("case" + std::to_string(i));
        const fs::path resources = root / c.resourceFolder;
        const fs::path launcherPath = root / c.launcherFolder / c.launcherName;
        const fs::path marker = root / "started";
        WriteFile(launcherPath, "old launcher");
        // The new launcher reports the path it was started under and its arguments, each
        // ended by a NUL byte; the arguments are the case's awkward names.
        WriteFile(resources / c.downloadName, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > " +
                                                  ShellQuote(marker.string()) + "\n");
        const fs::path script = resources / "Launcher_update.sh";
        WriteFile(script, BuildUpdateShellScript(
                              resources, c.downloadName, launcherPath,
                              {"--headless", c.resourceFolder, c.launcherName, c.downloadName}));
        driver += "/bin/sh " + ShellQuote(script.string()) + " &\n";
        launchers.push_back(launcherPath);
    }
    driver += "wait\n";
    WriteFile(base / "driver.sh", driver);
    const std::string command = "cd " + ShellQuote(base.path().string()) + " && /bin/sh driver.sh";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const fs::path root = base / ("case" + std::to_string(i));
        const fs::path resources = root / c.resourceFolder;
        std::string started = launchers[i].string() + '\0' + "--headless" + '\0';
        for (const char* argument : {c.resourceFolder, c.launcherName, c.downloadName}) {
            started += std::string(argument) + '\0';
        }
        EXPECT_EQ(ReadFile(root / "started"), started) << c.what;
        EXPECT_EQ(ReadFile(launchers[i]).substr(0, 9), "#!/bin/sh") << c.what;
        EXPECT_NE(fs::status(launchers[i]).permissions() & fs::perms::owner_exec, fs::perms::none)
            << c.what;
        EXPECT_FALSE(fs::exists(resources / c.downloadName)) << c.what;
        EXPECT_FALSE(fs::exists(resources / c.launcherName)) << c.what;
    }
    for (const auto& entry : fs::recursive_directory_iterator(base.path())) {
        EXPECT_NE(entry.path().filename(), "injected") << entry.path();
    }
}

// Started as the launcher starts it, the script swaps the launcher in at the lowest priority
// and starts the new launcher at the old one's, not at the script's. Its pause reports the
// priority of the swap: "sleep" is found first in a folder of the test's.
TEST(UpdateScriptTest, ShellScriptSwapsInTheBackgroundAndStartsTheLauncherAtOurPriority) {
    if (launcher::platform::NativeScriptKind() != launcher::platform::ScriptKind::kShell) {
        GTEST_SKIP() << "shell scripts are this system's update scripts only on POSIX";
    }
    TempDir dir;
    const fs::path resources = dir / "game_cache";
    const fs::path launcherPath = dir / "launcher";
    WriteFile(launcherPath, "old launcher");
    WriteFile(resources / "987launcher",
              "#!/bin/sh\nnice > " + ShellQuote((dir / "started").string()) + "\n");
    WriteFile(dir / "bin" / "sleep",
              "#!/bin/sh\nnice > " + ShellQuote((dir / "swap").string()) + "\n");
    fs::permissions(dir / "bin" / "sleep", fs::perms::owner_all);
    const fs::path script = resources / "Launcher_update.sh";
    WriteFile(script, BuildUpdateShellScript(resources, "987launcher", launcherPath));
    const char* path = std::getenv("PATH");
    testing_support::ScopedEnv searchPath(
        "PATH", (dir / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"));

    ASSERT_TRUE(launcher::platform::StartScriptDetached(script));
    EXPECT_TRUE(FileComesToHold(dir / "swap", "19\n"));
    EXPECT_TRUE(FileComesToHold(dir / "started", testing_support::OwnNiceValue() + "\n"));
    EXPECT_EQ(ReadFile(launcherPath).substr(0, 9), "#!/bin/sh");
}

}  // namespace
