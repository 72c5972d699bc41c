/*
 * Tests startup decisions. ChooseStartup picks the game address and the autorun flag from the
 * configured first URL and the command line. ResourceBaseFolder keeps resources off the desktop,
 * DeleteLeftovers removes named leftover files, and LauncherApp's SetCdnBase normalises the
 * content base URL and passes it to the resource server. A fake server and a fake front end record
 * what the app sends them.
 */
#include "app/Startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/LauncherApp.h"
#include "app/ResourceServerControl.h"
#include "common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using launcher::ChooseStartup;
using testing_support::TempDir;
using testing_support::WriteFile;

TEST(StartupTest, ChoosesTheGameAddressFromFirstUrlAndTheCommandLine) {
    const struct {
        std::string firstUrl;
        std::vector<std::string> arguments;
        std::string gameAddress;
        bool autorun;
    } cases[] = {
        {"", {"launcher"}, "", false},
        {"", {"launcher", "/autorun"}, "", true},
        {"", {"launcher", "/AUTORUN"}, "", false},
        {"", {"launcher", "/autorun2"}, "", false},
        {"", {"launcher", "x", "/autorun"}, "", false},
        {"", {"launcher", "http://game.test/"}, "", false},
        {"x", {"launcher"}, "", false},
        {"x", {"launcher", "/autorun"}, "", false},
        {"x", {"launcher", "http://game.test/a"}, "http://game.test/a", false},
        {"x", {"launcher", "/autorun", "-v", "http://g.test/", "other"}, "http://g.test/", false},
        {"ab", {"launcher"}, "ab", false},
        {"http://first.test/", {"launcher", "http://other.test/"}, "http://first.test/", false},
        {"http://first.test/", {"launcher", "/autorun"}, "http://first.test/", false},
    };
    for (const auto& c : cases) {
        // In these cases, autorun is set only when the first URL is empty and argument 1 is
        // exactly "/autorun". An empty first URL never gives a game address. A one-character first
        // URL such as "x" lets the first http argument decide, wherever it stands. A first URL of
        // two or more characters, such as "ab", is used as it is.
        launcher::StartupChoice choice = ChooseStartup(c.firstUrl, c.arguments);
        // The failure messages show the first URL, and the argument count or last argument, to
        // identify the case.
        EXPECT_EQ(choice.gameAddress, c.gameAddress) << c.firstUrl << " " << c.arguments.size();
        EXPECT_EQ(choice.autorun, c.autorun) << c.firstUrl << " " << c.arguments.back();
    }
}

// The folder that takes the resources instead of the desktop folder: the drive's root on
// Windows, the desktop folder's parent (the home folder) elsewhere.
fs::path InsteadOfDesktop(const fs::path& home, const fs::path& desktop) {
#ifdef _WIN32
    (void)home;
    // For a desktop at C:\Users\me\Desktop this gives C:\.
    return desktop.root_path();
#else
    (void)desktop;
    return home;
#endif
}

TEST(StartupTest, KeepsResourcesOffTheDesktop) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path desktop = home / "Desktop";
    const fs::path instead = InsteadOfDesktop(home, desktop);
    fs::create_directories(desktop);
    fs::create_directories(home / "games");
    const struct {
        fs::path executableFolder;
        fs::path desktopFolder;
        fs::path base;
    } cases[] = {
        {home / "games", desktop, home / "games"},
        {desktop, desktop, instead},
        {desktop / "", desktop, instead},
        {desktop, desktop / "", instead},
        {home / "x" / ".." / "Desktop", desktop, instead},
        {home / "games", "", home / "games"},
    };
    // A trailing separator on either path, or a ".." segment that leads back to the desktop, still
    // counts as the desktop; an empty desktop folder matches nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(launcher::ResourceBaseFolder(c.executableFolder, c.desktopFolder), c.base)
            << c.executableFolder << " on " << c.desktopFolder;
    }
}

// A link to the desktop folder leads to the desktop folder.
TEST(StartupTest, KeepsResourcesOffTheDesktopReachedThroughALink) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path desktop = home / "Desktop";
    fs::create_directories(desktop);
    if (!testing_support::MakeSymbolicLink(desktop, dir / "desk-link")) {
        GTEST_SKIP() << "no symbolic link that can be followed can be made here (Windows makes "
                        "them in developer mode or for administrators, Wine not at all)";
    }
    // The executable folder is the link and the desktop is the real folder, so the comparison must
    // follow the link.
    EXPECT_EQ(launcher::ResourceBaseFolder(dir / "desk-link", desktop),
              InsteadOfDesktop(home, desktop));
}

TEST(StartupTest, DeletesOnlyTheNamedLeftoverFiles) {
    TempDir dir;
    WriteFile(dir / "Launcher_back_up.exe", "old");
    WriteFile(dir / "Launcher_update.sh", "script");
    WriteFile(dir / "Launcher_update.bat" / "inside", "a folder of that name stays");
    WriteFile(dir / "keep.txt", "kept");
    // A folder named like a leftover is kept, and a name with no file, "missing.exe", must not
    // stop the other deletions.
    launcher::DeleteLeftovers(dir.path(), {"Launcher_back_up.exe", "Launcher_update.bat",
                                           "Launcher_update.sh", "missing.exe"});
    EXPECT_FALSE(fs::exists(dir / "Launcher_back_up.exe"));
    EXPECT_FALSE(fs::exists(dir / "Launcher_update.sh"));
    EXPECT_TRUE(fs::exists(dir / "Launcher_update.bat" / "inside"));
    EXPECT_TRUE(fs::exists(dir / "keep.txt"));

    // Not knowing the launcher's folder is no reason to clean the current one.
    WriteFile(dir / "Launcher_update.sh", "script");
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    // An empty folder must not be taken as the current directory, whose script has to survive.
    launcher::DeleteLeftovers("", {"Launcher_update.sh"});
    fs::current_path(before);
    EXPECT_TRUE(fs::exists(dir / "Launcher_update.sh"));
}

// Every server call reports failure or does nothing; only the content base URLs are recorded, in
// order.
class ContentBaseRecorder : public launcher::ResourceServerControl {
public:
    int StartServer(int) override { return -1; }
    bool StartProcessing() override { return false; }
    bool LoadCheckDictionary(const fs::path&) override { return false; }
    void SetResourceDirectory(const fs::path&) override {}
    void SetContentBaseUrl(const std::string& url) override { urls.push_back(url); }
    void SetUpdateFiles(const std::vector<std::string>&) override {}
    void StopServer() override {}
    std::vector<std::string> urls;
};

class MessageList : public launcher::FrontEnd {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        messages.push_back(text);
    }
    void RequestQuit() override {}
    void Post(std::function<void()>) override {}
    std::vector<std::string> messages;
};

TEST(StartupTest, SetsTheContentBaseUrl) {
    // 14 characters of prefix plus 286 make a 300-character URL.
    const std::string long300 = "http://c.test/" + std::string(286, 'p');
    const struct {
        std::string url;
        std::string stored;  // empty: unchanged, with the message
    } cases[] = {
        {"", ""},
        {"h", ""},
        {"ab", "ab/"},
        {"http://c.test/r", "http://c.test/r/"},
        {"http://c.test/r/", "http://c.test/r/"},
        {"http://c.test/r\\", "http://c.test/r/"},
        {long300, long300.substr(0, 259) + "/"},
    };
    // URLs shorter than two characters are refused with "cdn address is nill" and leave the
    // earlier value. Otherwise a trailing backslash becomes a slash, a missing slash is added, and
    // the 300-character URL is cut to its first 259 characters before the slash is added, giving
    // 260.
    for (const auto& c : cases) {
        ContentBaseRecorder server;
        MessageList frontEnd;
        launcher::LauncherApp app(server);
        app.SetFrontEnd(&frontEnd);
        // A known value is set first, so the test can see that a refused URL leaves it unchanged.
        app.SetCdnBase("http://before.test/");
        app.SetCdnBase(c.url);
        const std::string expected = c.stored.empty() ? "http://before.test/" : c.stored;
        EXPECT_EQ(app.GetCdnBase(), expected) << c.url;
        EXPECT_EQ(server.urls.back(), expected) << c.url;
        EXPECT_EQ(frontEnd.messages, c.stored.empty()
                                         ? std::vector<std::string>{"cdn address is nill"}
                                         : std::vector<std::string>{})
            << c.url;
        app.SetFrontEnd(nullptr);
    }
}

}  // namespace
