#include "app/Autorun.h"

#include <SimpleIni.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/ScopedEnv.h"
#include "common/TestFiles.h"
#include "config/LauncherConfig.h"
#include "platform/Desktop.h"
#include "support/Unicode.h"
#ifdef _WIN32
#include "platform/win32/WindowsApi.h"
#endif

namespace {

namespace fs = std::filesystem;
using launcher::AutorunPlaces;
using launcher::ReadAutorunState;
using launcher::ToggleAutorun;
using launcher::platform::RemoveAutostartEntry;
using testing_support::LineStarting;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

// The session's start-up entry for the launcher file named name: a desktop entry in the
// autostart folder under home here, a value of the current user's Run key on Windows. It is
// removed when the object goes.
class StartupEntry {
public:
    StartupEntry(const fs::path& home, const std::string& name) : name(name) {
#ifdef _WIN32
        (void)home;
#else
        file = home / ".config" / "autostart" / (name + ".desktop");
#endif
    }
    ~StartupEntry() {
        RemoveAutostartEntry(name);
    }
    StartupEntry(const StartupEntry&) = delete;
    StartupEntry& operator=(const StartupEntry&) = delete;

    // The command the entry runs, as it holds it (the Exec line of a desktop entry); nothing when
    // there is no entry.
    std::optional<std::string> Command() const {
#ifdef _WIN32
        wchar_t value[4096];
        DWORD bytes = sizeof value;
        if (::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           launcher::Utf8ToWide(name).c_str(), RRF_RT_REG_SZ, nullptr, value,
                           &bytes) != ERROR_SUCCESS) {
            return std::nullopt;
        }
        return launcher::WideToUtf8(value);
#else
        if (!fs::exists(file)) {
            return std::nullopt;
        }
        return LineStarting(ReadFile(file), "Exec=");
#endif
    }

    // The command of an entry that starts executable with "/autorun", for an executable path
    // whose only awkward character is the double quote.
    static std::string CommandFor(const fs::path& executable) {
#ifdef _WIN32
        return "\"" + launcher::PathToUtf8(executable) + "\" /autorun";
#else
        // The quote is escaped for the command line, the backslash then escaped for the file.
        std::string text;
        for (char c : executable.string()) {
            text += c == '"' ? std::string("\\\\\"") : std::string(1, c);
        }
        return "Exec=\"" + text + "\" \"/autorun\"";
#endif
    }

private:
    std::string name;
#ifndef _WIN32
    fs::path file;
#endif
};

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
#ifdef _WIN32
    const fs::path game = dir / "Game One it's";  // file names there hold no double quote
#else
    const fs::path game = dir / "Game \"One\" it's";
#endif
    const fs::path other = dir / "other";
    for (const fs::path& folder : {desktop, game, other}) {
        fs::create_directories(folder);
    }
    ScopedEnv homeVariable("HOME", home.string());
    ScopedEnv configVariable("XDG_CONFIG_HOME", std::nullopt);
    StartupEntry entry(home, "the launcher");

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
    // On Windows the desktop's file goes into the root of its drive, which is not the test's
    // to write: there the choice of folder alone is checked, below.
#ifndef _WIN32
        {"on the desktop, started there", desktop, desktop, desktop, home, home},
        {"on the desktop, started elsewhere", other, desktop, desktop, other, home},
        {"started from the desktop", desktop, game, desktop, home, game},
        {"desktop named with a final separator", desktop, desktop, desktop / "", home, home},
#endif
        {"no desktop folder", game, game, fs::path(), game, game},
    };
#ifdef _WIN32
    EXPECT_EQ(launcher::AutorunSettingsFolder(desktop, desktop), desktop.root_path());
    EXPECT_EQ(launcher::AutorunSettingsFolder(desktop / "", desktop), desktop.root_path());
    EXPECT_EQ(launcher::AutorunSettingsFolder(desktop, desktop / ""), desktop.root_path());
    EXPECT_EQ(launcher::AutorunSettingsFolder(game, desktop), game);
#endif
    const fs::path folders[] = {home, desktop, game, other};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& folder : folders) {
            fs::remove(folder / "config.ini");
        }
        fs::remove_all(home / ".config");
        const AutorunPlaces places{c.launcherFolder / "the launcher", c.current, c.desktop};

        EXPECT_FALSE(ReadAutorunState(places));
        EXPECT_TRUE(ToggleAutorun(false, "", places));
        EXPECT_EQ(entry.Command(), StartupEntry::CommandFor(c.launcherFolder / "the launcher"));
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

        EXPECT_FALSE(ToggleAutorun(true, "", places));
        EXPECT_EQ(entry.Command(), std::nullopt);
        EXPECT_EQ(AutoBootIn(c.writes), "0");
    }
}

TEST(AutorunTest, KeepsTheRestOfConfigIni) {
    TempDir dir;
    ScopedEnv configVariable("XDG_CONFIG_HOME", (dir / "config").string());
    StartupEntry entry(dir / "home", "launcher");
    const AutorunPlaces places{dir / "game" / "launcher", dir / "game", fs::path()};
    WriteFile(dir / "game" / "config.ini",
              "; the player's settings\n[Sound]\nVolume=80\n\n[Setup]\nWindow=2\nAutoBoot=0\n");
    EXPECT_TRUE(ToggleAutorun(false, "", places));
    EXPECT_FALSE(ToggleAutorun(true, "", places));
    EXPECT_TRUE(ToggleAutorun(false, "", places));
    const std::string text = ReadFile(dir / "game" / "config.ini");
    // The file is written with the system's line ends, as its profile functions write it.
#ifdef _WIN32
    const std::string end = "\r\n";
#else
    const std::string end = "\n";
#endif
    EXPECT_TRUE(text.starts_with("; the player's settings" + end)) << text;
    EXPECT_NE(text.find(end + "AutoBoot=1" + end), std::string::npos) << text;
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
    EXPECT_TRUE(ToggleAutorun(false, "", places));
    EXPECT_FALSE(ToggleAutorun(true, "", places));
    EXPECT_FALSE(fs::exists(dir / "gone"));
    EXPECT_FALSE(ReadAutorunState(places));
}

// The session lists its start-up programs by their display names: the entry shows the game's
// name, not the launcher's file name, which only names the entry's file.
TEST(AutorunTest, TheStartupEntryShowsTheGamesName) {
#ifdef _WIN32
    GTEST_SKIP() << "a Run value has no display name";
#else
    TempDir dir;
    ScopedEnv configVariable("XDG_CONFIG_HOME", (dir / "config").string());
    const AutorunPlaces places{dir / "game" / "launcher", dir / "game", fs::path()};
    const fs::path file = dir / "config" / "autostart" / "launcher.desktop";
    for (const auto& [gameName, nameLine] :
         {std::pair("仙境传说 Online", "Name=仙境传说 Online"), std::pair("", "Name=launcher")}) {
        SCOPED_TRACE(nameLine);
        EXPECT_TRUE(ToggleAutorun(false, gameName, places));
        const std::string text = ReadFile(file);
        EXPECT_NE(text.find("\n" + std::string(nameLine) + "\n"), std::string::npos) << text;
        EXPECT_FALSE(ToggleAutorun(true, gameName, places));
        EXPECT_FALSE(fs::exists(file));
    }
#endif
}

}  // namespace
