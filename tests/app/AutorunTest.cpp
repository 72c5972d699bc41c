#include "app/Autorun.h"

#include <SimpleIni.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/Programs.h"
#include "common/ScopedEnv.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "config/LauncherConfig.h"
#include "platform/Desktop.h"

namespace {

namespace fs = std::filesystem;
using launcher::AutorunPlaces;
using launcher::ReadAutorunState;
using launcher::ToggleAutorun;
using launcher::platform::AutostartEntryPath;
using launcher::platform::RemoveAutostartEntry;
using launcher::platform::WriteAutostartEntry;
using testing_support::LineStarting;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// The path in an Exec line, for paths whose only awkward character is the double quote: escaped
// for the command line, the backslash then escaped for the file.
std::string EscapedQuotes(const fs::path& path) {
    std::string text;
    for (char c : path.string()) {
        text += c == '"' ? std::string("\\\\\"") : std::string(1, c);
    }
    return text;
}

// AutoBoot in the folder's config.ini as the file has it; "none" without the file or the key.
std::string AutoBootIn(const fs::path& folder) {
    const fs::path path = folder / "config.ini";
    if (!fs::exists(path)) {
        return "none";
    }
    CSimpleIniA document;
    EXPECT_TRUE(launcher::ParseIniDocument(ReadFile(path), document));
    return launcher::GetText(document, "Setup", "AutoBoot", "none");
}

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
        EXPECT_FALSE(fs::exists(c.entry));
    }
}

TEST(AutostartEntryTest, WritesTheCommandQuoted) {
    TempDir dir;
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
        const std::string text = ReadFile(dir / "new/config/autostart/Game \"One\".desktop");
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
        EXPECT_EQ(LineStarting(text, "Type="), "Type=Application");
        EXPECT_EQ(LineStarting(text, "Name="), "Name=Game \"One\"");
        EXPECT_EQ(LineStarting(text, "Exec="), c.exec);
    }
    // The folders it had to create are the user's alone.
    for (const fs::path& folder : {dir / "new", dir / "new/config", dir / "new/config/autostart"}) {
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
    for (const char* folder : {"plain", "with space", "say \"hi\" it's", "$HOME", "back\\slash",
                               "tick`x`;y&z|w", "游戏 目录", "new\nline"}) {
        SCOPED_TRACE(folder);
        const fs::path target = dir / folder / "launcher";
        const fs::path marker = dir / "started";
        fs::remove(marker);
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

TEST(AutorunTest, ReadsAutoBootAsAWholeNumber) {
    TempDir dir;
    const struct {
        const char* file;  // null: no config.ini
        bool on;
    } cases[] = {
        {nullptr, false},
        {"", false},
        {"[Setup]\nAutoBoot=1\n", true},
        {"[Setup]\r\nAutoBoot = 7\r\n", true},
        {"[setup]\nautoboot=2 (on)\n", true},
        {"[Setup]\nAutoBoot=0\n", false},
        {"[Setup]\nAutoBoot=-1\n", false},
        {"[Setup]\nAutoBoot=yes\n", false},
        {"[Setup]\nAutoBoot=\n", false},
        {"[Other]\nAutoBoot=1\n", false},
        {"AutoBoot=1\n[Setup]\nAutoRun=1\n", false},
    };
    const AutorunPlaces places{dir / "game" / "launcher", dir / "game", dir / "home" / "Desktop"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        fs::remove(dir / "game" / "config.ini");
        if (c.file != nullptr) {
            WriteFile(dir / "game" / "config.ini", c.file);
        }
        EXPECT_EQ(ReadAutorunState(places), c.on);
    }
}

// Where the switch reads and writes config.ini, for where the launcher lies, the folder it was
// started from and the desktop folder; the session's start-up entry is the same throughout.
TEST(AutorunTest, TogglesTheEntryAndTheSettingInTheirFolders) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path desktop = home / "Desktop";
    const fs::path game = dir / "Game \"One\" it's";
    const fs::path other = dir / "other";
    for (const fs::path& folder : {desktop, game, other}) {
        fs::create_directories(folder);
    }
    ScopedEnv homeVariable("HOME", home.string());
    ScopedEnv configVariable("XDG_CONFIG_HOME", std::nullopt);
    const fs::path entry = home / ".config" / "autostart" / "the launcher.desktop";

    const struct {
        const char* what;
        fs::path current;
        fs::path launcherFolder;
        fs::path desktop;
        fs::path reads;
        fs::path writes;
    } cases[] = {
        {"started in its own folder", game, game, desktop, game, game},
        {"started from another folder", other, game, desktop, other, game},
        {"on the desktop, started there", desktop, desktop, desktop, home, home},
        {"on the desktop, started elsewhere", other, desktop, desktop, other, home},
        {"started from the desktop", desktop, game, desktop, home, game},
        {"desktop named with a final separator", desktop, desktop, desktop / "", home, home},
        {"no desktop folder", game, game, fs::path(), game, game},
    };
    const fs::path folders[] = {home, desktop, game, other};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& folder : folders) {
            fs::remove(folder / "config.ini");
        }
        fs::remove_all(home / ".config");
        const AutorunPlaces places{c.launcherFolder / "the launcher", c.current, c.desktop};

        EXPECT_FALSE(ReadAutorunState(places));
        EXPECT_TRUE(ToggleAutorun(false, places));
        EXPECT_EQ(LineStarting(ReadFile(entry), "Exec="),
                  "Exec=\"" + EscapedQuotes(c.launcherFolder / "the launcher") + "\" \"/autorun\"");
        for (const fs::path& folder : folders) {
            EXPECT_EQ(AutoBootIn(folder), folder == c.writes ? "1" : "none") << folder;
        }
        EXPECT_EQ(ReadAutorunState(places), c.reads == c.writes);

        // Reading takes its own folder's file and no other.
        for (const fs::path& folder : folders) {
            WriteFile(folder / "config.ini", "[Setup]\nAutoBoot=1\n");
        }
        WriteFile(c.reads / "config.ini", "[Setup]\nAutoBoot=0\n");
        EXPECT_FALSE(ReadAutorunState(places));
        for (const fs::path& folder : folders) {
            WriteFile(folder / "config.ini", "[Setup]\nAutoBoot=0\n");
        }
        WriteFile(c.reads / "config.ini", "[Setup]\nAutoBoot=1\n");
        EXPECT_TRUE(ReadAutorunState(places));

        EXPECT_FALSE(ToggleAutorun(true, places));
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_FALSE(fs::exists(entry.parent_path() / ("the launcher.desktop")));
        EXPECT_EQ(AutoBootIn(c.writes), "0");
    }
}

TEST(AutorunTest, KeepsTheRestOfConfigIni) {
    TempDir dir;
    ScopedEnv configVariable("XDG_CONFIG_HOME", (dir / "config").string());
    const AutorunPlaces places{dir / "game" / "launcher", dir / "game", fs::path()};
    WriteFile(dir / "game" / "config.ini",
              "; the player's settings\n[Sound]\nVolume=80\n\n[Setup]\nWindow=2\nAutoBoot=0\n");
    EXPECT_TRUE(ToggleAutorun(false, places));
    EXPECT_FALSE(ToggleAutorun(true, places));
    EXPECT_TRUE(ToggleAutorun(false, places));
    const std::string text = ReadFile(dir / "game" / "config.ini");
    EXPECT_TRUE(text.starts_with("; the player's settings\n")) << text;
    EXPECT_NE(text.find("\nAutoBoot=1\n"), std::string::npos) << text;
    CSimpleIniA document;
    ASSERT_TRUE(launcher::ParseIniDocument(text, document));
    EXPECT_EQ(launcher::GetText(document, "Sound", "Volume", ""), "80");
    EXPECT_EQ(launcher::GetText(document, "Setup", "Window", ""), "2");
    EXPECT_TRUE(ReadAutorunState(places));
}

TEST(AutorunTest, FlipsEvenWhenNothingCanBeWritten) {
    TempDir dir;
    // The autostart folder's place is taken by a file; the launcher's folder does not exist.
    WriteFile(dir / "config" / "autostart", "not a folder");
    ScopedEnv configVariable("XDG_CONFIG_HOME", (dir / "config").string());
    const AutorunPlaces places{dir / "gone" / "launcher", dir / "gone", fs::path()};
    EXPECT_TRUE(ToggleAutorun(false, places));
    EXPECT_FALSE(ToggleAutorun(true, places));
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_FALSE(ReadAutorunState(places));
}

}  // namespace
