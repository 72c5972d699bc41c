#include "app/DesktopIntegration.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/Programs.h"
#include "common/ScopedEnv.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "platform/Desktop.h"

namespace {

namespace fs = std::filesystem;
using launcher::platform::CreateDesktopShortcut;
using launcher::platform::DesktopFolder;
using launcher::platform::DesktopShortcutPath;
using launcher::platform::FindDesktopShortcut;
using launcher::platform::ResolveShortcutTarget;
using testing_support::LineStarting;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// Folder names that mean something to a shell, to the Exec quoting rules or to the file's
// string escapes.
const char* const kAwkwardFolders[] = {
    "with space", "it's",     "say \"hi\"",          "$HOME",     "back\\slash", "tick`x`",
    "游戏 目录",  " leading", "semi;colon&amp|pipe", "tab\there", "#hash",       "new\nline",
    "100%",       "%f %U",
};

TEST(DesktopShortcutTest, WritesTheExecLineQuotedAndEscaped) {
    const struct {
        std::string target;
        std::string exec;
    } cases[] = {
        {"/opt/game/launcher", R"(Exec="/opt/game/launcher")"},
        {"/a b/it's \"$x\" 100%\\y", R"(Exec="/a b/it's \\"\\$x\\" 100%%\\\\y")"},
        {"/g/`id`", R"(Exec="/g/\\`id\\`")"},
        {"/g/line\nbreak\ttab", R"(Exec="/g/line\nbreak\ttab")"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        ASSERT_TRUE(CreateDesktopShortcut(c.target, dir.path(), "Demo Game"));
        const std::string text = ReadFile(dir / "Demo Game.desktop");
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
        EXPECT_EQ(LineStarting(text, "Type="), "Type=Application");
        EXPECT_EQ(LineStarting(text, "Name="), "Name=Demo Game");
        EXPECT_EQ(LineStarting(text, "Exec="), c.exec);
    }
    EXPECT_NE(fs::status(dir / "Demo Game.desktop").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

TEST(DesktopShortcutTest, NamesTheFileAfterTheDisplayName) {
    TempDir dir;
    const struct {
        std::string name;
        std::string file;
        std::string nameLine;
    } cases[] = {
        {"仙境传说", "仙境传说.desktop", "Name=仙境传说"},
        {"../up/and away", ".._up_and away.desktop", "Name=../up/and away"},
        {" pad\\ded", " pad\\ded.desktop", "Name=\\spad\\\\ded"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DesktopShortcutPath(dir.path(), c.name), dir / c.file);
        ASSERT_TRUE(CreateDesktopShortcut("/opt/l", dir.path(), c.name)) << c.name;
        EXPECT_EQ(LineStarting(ReadFile(dir / c.file), "Name="), c.nameLine);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(DesktopShortcutTest, ReadsBackTheTargetOfAwkwardPaths) {
    TempDir dir;
    for (const char* folder : kAwkwardFolders) {
        const fs::path target = dir / folder / "launcher";
        ASSERT_TRUE(CreateDesktopShortcut(target, dir.path(), "L"));
        EXPECT_EQ(ResolveShortcutTarget(dir / "L.desktop"), target) << folder;
        EXPECT_TRUE(FindDesktopShortcut(target, dir.path())) << folder;
        EXPECT_FALSE(FindDesktopShortcut(dir / folder / "launcher2", dir.path())) << folder;
    }
}

// A real implementation of the Desktop Entry rules (GLib's) starts the program the file names.
// GLib refuses to load an entry whose program path holds a "%" (it looks the path up before
// it expands "%%"), so those paths are left to the test above.
TEST(DesktopShortcutTest, StartsTheProgramThroughARealDesktopLauncher) {
    const fs::path gio = "/usr/bin/gio";
    ASSERT_TRUE(fs::exists(gio)) << "needs gio (Debian package libglib2.0-bin)";
    TempDir dir;
    for (const char* folder : kAwkwardFolders) {
        if (std::string(folder).find('%') != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(folder);
        const fs::path target = dir / folder / "launcher";
        const fs::path marker = dir / "started";
        fs::remove(marker);
        WriteFile(target, "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n");
        fs::permissions(target, fs::perms::owner_all);
        ASSERT_TRUE(CreateDesktopShortcut(target, dir.path(), "L"));
        testing_support::ProgramRun run =
            testing_support::RunProgram(gio, {"launch", (dir / "L.desktop").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(testing_support::FileComesToHold(marker, target.string() + "\n"));
    }
}

TEST(DesktopShortcutTest, FindsAShortcutAmongOtherFiles) {
    TempDir dir;
    const fs::path target = dir / "games" / "launcher";
    WriteFile(dir / "desk" / "notes.txt", "Exec=" + target.string());
    WriteFile(dir / "desk" / "broken.desktop", "\xff\xfe garbage");
    WriteFile(dir / "desk" / "other group.desktop",
              "[Desktop Action x]\nExec=" + target.string() + "\n[Desktop Entry]\nExec=/bin/x\n");
    EXPECT_FALSE(FindDesktopShortcut(target, dir / "desk"));
    WriteFile(dir / "desk" / "unquoted.desktop",
              "# a comment\n[Desktop Entry]\r\nName=x\r\nExec = " + target.string() + " %U\r\n");
    EXPECT_TRUE(FindDesktopShortcut(target, dir / "desk"));
    EXPECT_FALSE(FindDesktopShortcut(target, dir / "missing"));
    EXPECT_FALSE(FindDesktopShortcut(target, ""));
}

TEST(DesktopFolderTest, FollowsTheUserDirsFile) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    const struct {
        const char* userDirs;  // null: no file
        std::string folder;
    } cases[] = {
        {nullptr, home + "/Desktop"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", home + "/Desktop"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", home + "/Schreibtisch"},
        {"  XDG_DESKTOP_DIR = \"/data/desk top\"\n", "/data/desk top"},
        {"XDG_DESKTOP_DIR=\"$HOME/say \\\"hi\\\"\"\n", home + "/say \"hi\""},
        {"XDG_DESKTOP_DIR=\"$HOME/a\"\nXDG_DESKTOP_DIR=\"$HOME/b\"\n", home + "/b"},
        {"XDG_DESKTOP_DIR=\"relative/x\"\n", home + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOMEX\"\n", home + "/Desktop"},
        {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", home + "/Desktop"},
        // Pointed at the home folder: the user has no desktop folder.
        {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},
        {"XDG_DESKTOP_DIR=\"$HOME\"\n", ""},
    };
    ScopedEnv homeVariable("HOME", home);
    for (bool ownConfigHome : {false, true}) {
        const fs::path configHome = ownConfigHome ? dir / "config" : dir / "home" / ".config";
        ScopedEnv configVariable(
            "XDG_CONFIG_HOME",
            ownConfigHome ? std::optional<std::string>(configHome.string()) : std::nullopt);
        for (const auto& c : cases) {
            fs::remove(configHome / "user-dirs.dirs");
            if (c.userDirs != nullptr) {
                WriteFile(configHome / "user-dirs.dirs", c.userDirs);
            }
            EXPECT_EQ(DesktopFolder(), fs::path(c.folder))
                << (c.userDirs ? c.userDirs : "no file") << " own config home " << ownConfigHome;
        }
    }
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(DesktopFolder(), fs::path());
}

TEST(DesktopIntegrationTest, CreatesOneShortcutUnlessTheLauncherIsOnTheDesktop) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path desktop = home / "Desktop";
    ScopedEnv homeVariable("HOME", home.string());
    ScopedEnv configVariable("XDG_CONFIG_HOME", std::nullopt);
    const struct {
        const char* what;
        int boLihk;
        std::string initname;
        fs::path launcher;
        std::vector<std::string> existing;  // shortcut files there before, to the launcher
        std::vector<std::string> after;
    } cases[] = {
        {"switched off", 0, "Demo", home / "games" / "launcher", {}, {}},
        {"named by initname",
         1,
         "Demo Game",
         home / "games" / "launcher",
         {},
         {"Demo Game.desktop"}},
        {"named by the program", 1, "", home / "games" / "launcher.bin", {}, {"launcher.desktop"}},
        {"already there",
         1,
         "Demo",
         home / "games" / "launcher",
         {"Mine.desktop"},
         {"Mine.desktop"}},
        {"run from the desktop", 1, "Demo", desktop / "launcher", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(desktop);
        fs::create_directories(desktop);
        for (const std::string& name : c.existing) {
            ASSERT_TRUE(CreateDesktopShortcut(c.launcher, desktop, fs::path(name).stem().string()));
        }
        launcher::LauncherConfig config;
        config.BoLihk.value = c.boLihk;
        config.initname = c.initname;
        class NoMessages : public launcher::MessagePresenter {
            void ShowMessage(const std::string& text, const std::string&) override {
                ADD_FAILURE() << text;
            }
        } presenter;
        EXPECT_TRUE(launcher::ApplyDesktopIntegration(config, c.launcher, presenter));
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(desktop)) {
            after.push_back(entry.path().filename().string());
            EXPECT_EQ(ResolveShortcutTarget(entry.path()), c.launcher);
        }
        EXPECT_EQ(after, c.after);
    }
}

}  // namespace
