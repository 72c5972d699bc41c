// The desktop entry files of the XDG rules (freedesktop.org): desktop shortcuts, the session's
// autostart entries and the user-dirs file that names the desktop folder. Windows has none of
// them (shell links and the Run key take their place, tested in DesktopIntegrationTest.cpp,
// AutorunTest.cpp and tests/platform), so this file is left out of the Windows build.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/AwkwardNames.h"
#include "app/DesktopIntegration.h"
#include "common/Programs.h"
#include "common/ScopedEnv.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "config/LauncherConfig.h"
#include "platform/Desktop.h"

namespace {

namespace fs = std::filesystem;
using launcher::platform::AutostartEntryPath;
using launcher::platform::CreateDesktopShortcut;
using launcher::platform::DesktopFolder;
using launcher::platform::FindDesktopShortcut;
using launcher::platform::RemoveAutostartEntry;
using launcher::platform::ResolveShortcutTarget;
using launcher::platform::WriteAutostartEntry;
using testing_support::kAwkwardFolders;
using testing_support::LineStarting;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// Each case checks the Exec value as a quoted string with two layers of escaping. First, '"', '$',
// '`' and '\' get a backslash. Then each backslash is doubled for the string syntax, and '%'
// becomes "%%". For example, a '"' in the path becomes \\" in the file. Newline and tab are
// written as the two-character escapes \n and \t.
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
        // Every case writes the same "Demo Game.desktop", so each call overwrites the file of the
        // case before it.
        ASSERT_TRUE(CreateDesktopShortcut(c.target, dir.path(), "Demo Game"));
        const std::string text = ReadFile(dir / "Demo Game.desktop");
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
        EXPECT_EQ(LineStarting(text, "Type="), "Type=Application");
        EXPECT_EQ(LineStarting(text, "Name="), "Name=Demo Game");
        EXPECT_EQ(LineStarting(text, "Exec="), c.exec);
    }
    // Checked once, after the last overwrite: the shortcut file must carry the owner's execute
    // bit.
    EXPECT_NE(fs::status(dir / "Demo Game.desktop").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

// A real implementation of the Desktop Entry rules (GLib's) starts the program the file names.
// GLib refuses to load an entry whose program path holds a "%" (it looks the path up before
// it expands "%%"), so those paths are left to the test above.
TEST(DesktopShortcutTest, StartsTheProgramThroughARealDesktopLauncher) {
    const fs::path gio = "/usr/bin/gio";
    // Fails rather than skips when gio is absent, so a missing tool cannot pass for a working
    // shortcut.
    ASSERT_TRUE(fs::exists(gio)) << "needs gio (Debian package libglib2.0-bin)";
    TempDir dir;
    for (const char* folder : kAwkwardFolders) {
        if (std::string(folder).find('%') != std::string::npos) {
            continue;
        }
        SCOPED_TRACE(folder);
        const fs::path target = dir / folder / "launcher";
        const fs::path marker = dir / "started";
        // Removed first, so a marker left from the previous folder cannot satisfy the check below.
        fs::remove(marker);
        // The script writes its own $0, the path it was started by, so the marker proves that the
        // Exec line reached exactly this file, awkward characters included.
        WriteFile(target, "#!/bin/sh\necho \"$0\" > '" + marker.string() + "'\n");
        fs::permissions(target, fs::perms::owner_all);
        ASSERT_TRUE(CreateDesktopShortcut(target, dir.path(), "L"));
        testing_support::ProgramRun run =
            testing_support::RunProgram(gio, {"launch", (dir / "L.desktop").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        // Waits instead of reading once, since the started program need not have written the
        // marker by the time gio returns.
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
    // None of these three counts as a match. notes.txt is not a .desktop file. broken.desktop
    // holds unreadable bytes. In "other group", the target appears only under a Desktop Action
    // group, while the Desktop Entry group runs /bin/x.
    EXPECT_FALSE(FindDesktopShortcut(target, dir / "desk"));
    // Still a match despite a comment line, CRLF line ends, spaces around "=", no quotes and a
    // trailing %U field code.
    WriteFile(dir / "desk" / "unquoted.desktop",
              "# a comment\n[Desktop Entry]\r\nName=x\r\nExec = " + target.string() + " %U\r\n");
    EXPECT_TRUE(FindDesktopShortcut(target, dir / "desk"));
    EXPECT_FALSE(FindDesktopShortcut(target, dir / "missing"));
    // A missing folder and an empty path both give false rather than an error.
    EXPECT_FALSE(FindDesktopShortcut(target, ""));
}

// The expected folder comes from the last XDG_DESKTOP_DIR line with a quoted absolute path or a
// "$HOME/"-prefixed one. Relative values, $HOMEX and an unterminated quote fall back to
// $HOME/Desktop. A value naming the home folder itself gives an empty path.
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
    // The same cases run twice: with XDG_CONFIG_HOME unset, the file is read from $HOME/.config;
    // with it set, the file is read from the folder it names.
    for (bool ownConfigHome : {false, true}) {
        const fs::path configHome = ownConfigHome ? dir / "config" : dir / "home" / ".config";
        ScopedEnv configVariable(
            "XDG_CONFIG_HOME",
            ownConfigHome ? std::optional<std::string>(configHome.string()) : std::nullopt);
        for (const auto& c : cases) {
            // Clears the previous case's file so that a case with no file really has none.
            fs::remove(configHome / "user-dirs.dirs");
            if (c.userDirs != nullptr) {
                WriteFile(configHome / "user-dirs.dirs", c.userDirs);
            }
            EXPECT_EQ(DesktopFolder(), fs::path(c.folder))
                << (c.userDirs ? c.userDirs : "no file") << " own config home " << ownConfigHome;
        }
    }
    // The XDG_CONFIG_HOME override ended with the loop, so only HOME is missing here, and the
    // result is an empty path.
    ScopedEnv noHome("HOME", std::nullopt);
    EXPECT_EQ(DesktopFolder(), fs::path());
}

TEST(DesktopIntegrationTest, CreatesOneShortcutUnlessTheLauncherIsOnTheDesktop) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path desktop = home / "Desktop";
    ScopedEnv homeVariable("HOME", home.string());
    // With XDG_CONFIG_HOME unset and no user-dirs file under $HOME/.config, the desktop folder is
    // $HOME/Desktop.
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
        // Recreated empty for each case, so "after" lists only what this case left behind.
        fs::remove_all(desktop);
        fs::create_directories(desktop);
        for (const std::string& name : c.existing) {
            // A shortcut to the same launcher is pre-made under the stem of the listed name
            // ("Mine"), so the case checks that an existing shortcut is found and not duplicated.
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
        // Must report success even when it creates nothing (switched off, already there, run from
        // the desktop), and must do so without showing a message.
        EXPECT_TRUE(launcher::ApplyDesktopIntegration(config, c.launcher, presenter));
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(desktop)) {
            after.push_back(entry.path().filename().string());
            // Every file on the desktop, pre-made or new, has to resolve back to this launcher.
            EXPECT_EQ(ResolveShortcutTarget(entry.path()), c.launcher);
        }
        // When initname is empty, the name comes from the program's stem: "launcher.bin" gives
        // "launcher.desktop".
        EXPECT_EQ(after, c.after);
    }
}

// The entry goes under XDG_CONFIG_HOME when that is an absolute path, even without HOME. An unset,
// empty or relative value falls back to $HOME/.config. With neither available, the path is empty
// and writing and removing both report false.
TEST(AutostartEntryTest, LivesInTheConfigurationFolder) {
    TempDir dir;
    const std::string home = (dir / "home").string();
    const struct {
        std::optional<std::string> home;
        std::optional<std::string> configHome;
        std::string entry;
    } cases[] = {
        {home, std::nullopt, home + "/.config/autostart/launcher.desktop"},
        {home, "", home + "/.config/autostart/launcher.desktop"},
        {home, "relative/config", home + "/.config/autostart/launcher.desktop"},
        {home, (dir / "conf").string(), (dir / "conf").string() + "/autostart/launcher.desktop"},
        {std::nullopt, (dir / "conf").string(),
         (dir / "conf").string() + "/autostart/launcher.desktop"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configHome.value_or("no XDG_CONFIG_HOME"));
        ScopedEnv homeVariable("HOME", c.home);
        ScopedEnv configVariable("XDG_CONFIG_HOME", c.configHome);
        EXPECT_EQ(AutostartEntryPath("launcher"), fs::path(c.entry));
        EXPECT_EQ(WriteAutostartEntry("launcher", "/opt/launcher", "/autorun"), !c.entry.empty());
        EXPECT_EQ(fs::exists(c.entry), !c.entry.empty());
        EXPECT_EQ(RemoveAutostartEntry("launcher"), !c.entry.empty());
        // Whatever happened before, no entry may be left behind for the next case.
        EXPECT_FALSE(fs::exists(c.entry));
    }
}

TEST(AutostartEntryTest, WritesTheCommandQuoted) {
    TempDir dir;
    // The folder does not exist yet, so writing must create dir/new, its config folder and
    // autostart.
    ScopedEnv configVariable("XDG_CONFIG_HOME", (dir / "new" / "config").string());
    const struct {
        std::string executable;
        std::string exec;
    } cases[] = {
        {"/opt/game/launcher", R"(Exec="/opt/game/launcher" "/autorun")"},
        {"/a b/it's \"$x\" 100%\\y", R"(Exec="/a b/it's \\"\\$x\\" 100%%\\\\y" "/autorun")"},
        {"/g/`id`;rm", R"(Exec="/g/\\`id\\`;rm" "/autorun")"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(WriteAutostartEntry("Game \"One\"", c.executable, "/autorun"));
        // The name is used for the file name and the Name line as it stands, quotes included,
        // while the executable and the argument are each quoted on the Exec line.
        const std::string text = ReadFile(dir / "new/config/autostart/Game \"One\".desktop");
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
        EXPECT_EQ(LineStarting(text, "Type="), "Type=Application");
        EXPECT_EQ(LineStarting(text, "Name="), "Name=Game \"One\"");
        EXPECT_EQ(LineStarting(text, "Exec="), c.exec);
    }
    // The folders it had to create are the user's alone.
    for (const fs::path& folder : {dir / "new", dir / "new/config", dir / "new/config/autostart"}) {
        // Exactly owner_all (0700): no group or other bits on any folder that writing created.
        EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
    }
}

// A real implementation of the Desktop Entry rules (GLib's) starts the program with the single
// argument, whatever the program's path holds. (GLib refuses a program path with a "%" in it.)
TEST(AutostartEntryTest, StartsTheProgramWithTheArgumentThroughARealDesktopLauncher) {
    const fs::path gio = "/usr/bin/gio";
    ASSERT_TRUE(fs::exists(gio)) << "needs gio (Debian package libglib2.0-bin)";
    TempDir dir;
    ScopedEnv configVariable("XDG_CONFIG_HOME", (dir / "config").string());
    // Each folder holds a character the desktop launcher could expand, split or misread if the
    // quoting were off: "$", backslash, backtick, ";", "&", "|", quotes, a newline and non-ASCII
    // text.
    for (const char* folder : {"plain", "with space", "say \"hi\" it's", "$HOME", "back\\slash",
                               "tick`x`;y&z|w", "游戏 目录", "new\nline"}) {
        SCOPED_TRACE(folder);
        const fs::path target = dir / folder / "launcher";
        const fs::path marker = dir / "started";
        fs::remove(marker);
        // The script prints $0, the argument count and every argument, each followed by "|", so
        // "target|1|/autorun|" shows that exactly one argument arrived, unchanged.
        WriteFile(target,
                  "#!/bin/sh\nprintf '%s|' \"$0\" \"$#\" \"$@\" > '" + marker.string() + "'\n");
        fs::permissions(target, fs::perms::owner_all);
        ASSERT_TRUE(WriteAutostartEntry("launcher", target, "/autorun"));
        testing_support::ProgramRun run =
            testing_support::RunProgram(gio, {"launch", AutostartEntryPath("launcher").string()});
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(testing_support::FileComesToHold(marker, target.string() + "|1|/autorun|"));
    }
}

}  // namespace
