// The order of the windows, as the application asks a front end for them: a front end that
// records each window it is asked for and ends it as the case says.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/FrontEnd.h"
#include "app/LauncherApp.h"
#include "common/IdleResourceServer.h"
#include "common/Programs.h"
#include "common/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using launcher::FrontEnd;
using launcher::LauncherApp;

// How each window ends.
struct Endings {
    // What the fake front end hands back as each window ends: opening is what the movie returns,
    // launcherFinds is what the launcher window returns (empty when it closes without a game), and
    // updateSucceeds picks between a cancelled and a finished update.
    FrontEnd::OpeningEnd opening = FrontEnd::OpeningEnd::kQuit;
    std::optional<std::string> launcherFinds;  // the game address the launcher window finds
    bool updateSucceeds = false;
    // The window during which the run is asked to end ("" for none).
    std::string quitDuring;
};

// Shows nothing. Each Run method records its window in calls and returns the ending taken from
// Endings, so a case can compare the order the app asked for windows with the order it expects.
class RecordingFrontEnd : public FrontEnd {
public:
    RecordingFrontEnd(LauncherApp& app, Endings endings) : app(app), endings(std::move(endings)) {}

    // No case expects a message, so any message fails the test.
    void ShowMessage(const std::string& text, const std::string&) override {
        ADD_FAILURE() << "unexpected message " << text;
    }
    // Recorded as "quit", so the expected lists show the run being asked to end right after the
    // window during which the app's RequestQuit was called.
    void RequestQuit() override { calls.push_back("quit"); }
    // Posted work is dropped, so nothing runs after a window method returns.
    void Post(std::function<void()>) override {}

    OpeningEnd RunFlashFrontEnd(LauncherApp&) override {
        Shown("opening");
        return endings.opening;
    }
    std::optional<std::string> RunLauncherWindow(LauncherApp&) override {
        Shown("launcher");
        return endings.launcherFinds;
    }
    // The window is recorded together with the app's game address, so the expected list also shows
    // which address reached the update.
    int RunUpdateWindow(launcher::UpdateFlow&) override {
        Shown("update " + app.GetGameUrl());
        if (!endings.updateSucceeds) {
            return kResultCancel;
        }
        // Only this path leads on to the game window in the cases: each update that succeeds is
        // followed by "game on 0", and each cancelled one ends the list.
        app.SetOpenGameAfterUpdate();
        return kResultOk;
    }
    int RunGameWindow(LauncherApp&, int port) override {
        Shown("game on " + std::to_string(port));
        return kResultOk;
    }

    std::vector<std::string> calls;

private:
    void Shown(const std::string& window) {
        calls.push_back(window);
        if (window.starts_with(endings.quitDuring) && !endings.quitDuring.empty()) {
            app.RequestQuit();
        }
    }

    // Held by reference, so the app must outlive this front end; the test declares the app first.
    LauncherApp& app;
    const Endings endings;
};

TEST(WindowSequenceTest, EachWindowLeadsToTheNextAsItEnded) {
    const std::string game = "http://game.test/play?gameheader=1";
    constexpr auto kQuit = FrontEnd::OpeningEnd::kQuit;
    constexpr auto kLauncherWindow = FrontEnd::OpeningEnd::kLauncherWindow;
    const struct {
        const char* name;
        bool openingMovie;
        std::string gameAddress;  // from the configuration or the command line
        Endings endings;
        std::vector<std::string> calls;
    } cases[] = {
        // name, opening movie, game address,
        // {movie's end, launcher window finds, update succeeds, quit during}, windows asked for
        {"address given, update done",
         false,
         game,
         {kQuit, {}, true, ""},
         {"update " + game, "game on 0"}},
        {"address given, update closed", true, game, {kQuit, {}, false, ""}, {"update " + game}},
        {"launcher window closed", false, "", {kQuit, {}, true, ""}, {"launcher"}},
        {"launcher window finds the game",
         false,
         "",
         {kQuit, game, true, ""},
         {"launcher", "update " + game, "game on 0"}},
        {"movie ends for the launcher window",
         true,
         "",
         {kLauncherWindow, game, true, ""},
         {"opening", "launcher", "update " + game, "game on 0"}},
        {"movie quits", true, "", {kQuit, game, true, ""}, {"opening"}},
        {"quit while the movie plays",
         true,
         "",
         {kLauncherWindow, game, true, "opening"},
         {"opening", "quit"}},
        {"quit while the launcher window finds the game",
         false,
         "",
         {kQuit, game, true, "launcher"},
         {"launcher", "quit"}},
        {"quit while the update runs",
         false,
         game,
         {kQuit, {}, false, "update"},
         {"update " + game, "quit"}},
    };
    // The two packaged launchers differ only in BoPlaySwf=1. The case "address given, update
    // closed" loads the one with the movie yet expects no "opening", so a game address that is
    // given goes straight to the update window.
    testing_support::TempDir dir;
    const std::string config = "[global]\nlinkCount=1\n";
    const fs::path plain = dir / "launcher";
    const fs::path withMovie = dir / "launcher-with-movie";
    testing_support::WriteFile(plain, testing_support::PackagedLauncher(config));
    testing_support::WriteFile(withMovie,
                               testing_support::PackagedLauncher(config + "BoPlaySwf=1\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server, app and front end for each case keep one case's state out of the next.
        testing_support::IdleResourceServer server;
        LauncherApp app(server);
        RecordingFrontEnd frontEnd(app, c.endings);
        ASSERT_TRUE(app.LoadSkin(c.openingMovie ? withMovie : plain, frontEnd));
        app.SetFrontEnd(&frontEnd);
        app.RunWindows(c.gameAddress);
        // frontEnd is declared after app and so is destroyed first; clearing the pointer keeps the
        // app from holding it beyond that point.
        app.SetFrontEnd(nullptr);
        EXPECT_EQ(frontEnd.calls, c.calls);
    }
}

}  // namespace
