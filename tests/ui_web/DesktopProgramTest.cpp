// The real launcher with its windows, under a real X server, against nginx as the operator's
// login page, the game server and the content server.
#include <gtest/gtest.h>

#include <csignal>

#include "app/RunningProgram.h"
#include "common/Nginx.h"
#include "common/Programs.h"
#include "common/Waiting.h"
#include "ui/SkinFixture.h"

namespace {

using app_testing::RunningProgram;
using testing_support::Nginx;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using ui_testing::PackagedLauncher;
using ui_testing::TestLink;

TEST(DesktopProgramTest, WithoutADisplayItSaysSoAndEnds) {
    PackagedLauncher skin({}, {{4, "http://127.0.0.1:1/"}});
    RunningProgram launcher(skin.path(), {},
                            {{"DISPLAY", std::nullopt},
                             {"WAYLAND_DISPLAY", std::nullopt},
                             {"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(launcher.ReadRest(), "");
    EXPECT_EQ(launcher.Wait(), 2);
    const std::string err = launcher.Err();
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

// Processes that carry this variable in their environment: the program's and every process it
// started (the web engine's), wherever they have been moved in the process tree.
std::vector<pid_t> ProcessesMarkedWith(const std::string& marker) {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::string environment;
        try {
            environment = ReadFile(entry.path() / "environ");
        } catch (...) {
            continue;
        }
        if (environment.find(marker) != std::string::npos) {
            found.push_back(static_cast<pid_t>(std::stol(name)));
        }
    }
    return found;
}

// The whole way: from the login page in the launcher window's web area through the update to
// the game window, where the demo game movie plays, takes its port from the flash variables,
// reaches the resource server through the player's WebSocket transport and gets resources the
// launcher downloads from nginx for it. Ending the launcher ends the web engine's processes too.
TEST(DesktopProgramTest, GoesFromTheLoginPageToThePlayingGame) {
    // The game server puts the launcher's port into the flash variables, as the demo's does.
    Nginx nginx({.serverConfig = R"(
        location = /game.xml {
            default_type text/xml;
            set $port "";
            if ($arg_connectPort ~ "^([0-9]{1,5})$") { set $port $1; }
            return 200 "<root><flashVars>sid=1&amp;connectPort=$port</flashVars><cdnUrl>http://127.0.0.1:$server_port/cdn</cdnUrl><asynUrl>http://127.0.0.1:$server_port/notify</asynUrl></root>";
        })"});
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    TempDir content;
    const std::string movie = ReadFile(LAUNCHER_DEMO_MOVIE);
    WriteFile(content / "GameFrame.swf", movie);
    WriteFile(content / "ui" / "welcome.txt", "Welcome to the test game.\n");
    WriteFile(content / "ui" / "banner.png",
              ReadFile(testing_support::ProgramFromEnv("LAUNCHER_SOURCE_DIR") / "demo" / "skin" /
                       "logo.png"));
    const testing_support::ProgramRun published = testing_support::RunProgram(
        testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN"),
        {"publish", content.path().string(), "-o", (nginx.root() / "cdn").string()});
    ASSERT_EQ(published.status, 0) << published.err;
    WriteFile(nginx.root() / "login.html",
              "<html><body><script>setTimeout(function() {"
              "location.href = '/game.xml?user=demo'; }, 300);</script>Login</body></html>");

    PackagedLauncher skin(
        {{"gameheader", "/game.xml"},
         {"swf", "GameFrame.swf"},
         {"connectPort", "27100"},
         {"server", "127.0.0.1"},
         {"port", std::to_string(nginx.port())},
         {"versionUrl", "/version.txt"}},
        {{1, "http://127.0.0.1:1/news"}, {4, nginx.Url("/login.html"), 20, 44, 600, 280}});
    TempDir logs;
    const std::string marker = "LAUNCHER_TEST_RUN=" + logs.path().filename().string();
    RunningProgram launcher(skin.path(), {},
                            {{"LAUNCHER_LOG", (logs / "launcher.log").string()},
                             {"LAUNCHER_TEST_RUN", logs.path().filename().string()}});
    // The desktop prints nothing on standard output (the game address carries the player's
    // login ticket); the log tells where the game is served.
    const std::string serving = "serving the game's resources on 127.0.0.1:";
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return ReadFile(logs / "launcher.log").find(serving) != std::string::npos;
    })) << launcher.Err();
    const std::string log = ReadFile(logs / "launcher.log");
    const size_t at = log.find(serving) + serving.size();
    const std::string port = log.substr(at, log.find('\n', at) - at);
    EXPECT_EQ(ReadFile(skin.folder() / "game_cache" / "GameFrame.swf"), movie);

    // The movie reports each resource it read through its socket.
    auto logged = [&](const std::string& part) {
        return testing_support::WaitUntil(
            [&] { return ReadFile(logs / "launcher.log").find(part) != std::string::npos; });
    };
    EXPECT_TRUE(logged("<string>resource</string><string>ui/welcome.txt</string><string>26<"))
        << ReadFile(logs / "launcher.log");
    EXPECT_TRUE(logged("<string>resource</string><string>ui/banner.png</string>"))
        << ReadFile(logs / "launcher.log");
    // Its caption band text and its question for the machine identity came through the bridge.
    EXPECT_TRUE(logged("<string>6</string><string>Demo game - connected on port " + port));
    EXPECT_TRUE(logged("<string>7</string>"));
    // The steps of the start, as bench/game-window reads them from the log: the program's and
    // its page's, each at a time not before the step it follows.
    ASSERT_TRUE(logged("timeline: movie's first call at ")) << ReadFile(logs / "launcher.log");
    const std::string steps = ReadFile(logs / "launcher.log");
    double previous = 0;
    for (const std::string step :
         {"application ready", "launcher::ui::CLauncherTranslucentDlg shown",
          "player page requested", "page loaded", "WebAssembly compiled", "movie's first call"}) {
        SCOPED_TRACE(step);
        const std::string line = "timeline: " + step + " at ";
        const size_t found = steps.find(line);
        ASSERT_NE(found, std::string::npos) << steps;
        const double ms = std::stod(steps.substr(found + line.size(), 20));
        EXPECT_GE(ms, previous);
        previous = ms;
    }
    // The game window carries the skin's logo (22 x 22) as its icon, which taskbars show.
    const testing_support::ProgramRun tree =
        testing_support::RunProgram("/usr/bin/xwininfo", {"-root", "-tree"});
    const size_t titled = tree.out.find("\"Test Game V2.5\"");
    ASSERT_NE(titled, std::string::npos) << tree.out;
    const size_t id = tree.out.rfind("0x", titled);
    ASSERT_NE(id, std::string::npos);
    const std::string window = tree.out.substr(id, tree.out.find(' ', id) - id);
    const testing_support::ProgramRun icon =
        testing_support::RunProgram("/usr/bin/xprop", {"-id", window, "_NET_WM_ICON"});
    EXPECT_NE(icon.out.find("Icon (22 x 22)"), std::string::npos) << icon.out.substr(0, 200);
    const std::string access = ReadFile(nginx.accessLog());
    EXPECT_NE(access.find("GET /cdn/ui/welcome.txt "), std::string::npos) << access;
    EXPECT_NE(access.find("GET /login.html "), std::string::npos) << access;

    EXPECT_GT(ProcessesMarkedWith(marker).size(), 1u);
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.ReadRest(), "");
    EXPECT_EQ(launcher.Wait(), 0) << launcher.Err();
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ProcessesMarkedWith(marker).empty(); }))
        << testing::PrintToString(ProcessesMarkedWith(marker));
}

// A broken opening movie never traps the player: the launcher window opens instead (its web
// area asks nginx for the login page), and the log says why.
TEST(DesktopProgramTest, ABrokenOpeningMovieGivesWayToTheLauncherWindow) {
    Nginx nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    WriteFile(nginx.root() / "login.html", "<html><body>Login</body></html>");
    PackagedLauncher skin(
        {{"BoPlaySwf", "1"}, {"gameheader", "/game.xml"}},
        {{1, "http://127.0.0.1:1/news"}, {4, nginx.Url("/login.html"), 20, 44, 600, 280}}, {}, "",
        {{"config/launcher.swf", "<html><body>Not found</body></html>"}});
    TempDir logs;
    RunningProgram launcher(skin.path(), {}, {{"LAUNCHER_LOG", (logs / "launcher.log").string()}});
    EXPECT_TRUE(testing_support::WaitUntil([&] {
        return ReadFile(nginx.accessLog()).find("GET /login.html ") != std::string::npos;
    })) << ReadFile(logs / "launcher.log");
    EXPECT_NE(ReadFile(logs / "launcher.log")
                  .find("opening movie: config/launcher.swf is not shown, it is not a whole movie: "
                        "it does not start with FWS, CWS or ZWS; the launcher window opens"),
              std::string::npos)
        << ReadFile(logs / "launcher.log");
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.Wait(), 0) << launcher.Err();
}

}  // namespace
