// The real launcher with its windows, under a real X server, against nginx as the operator's
// login page, the game server and the content server.
#include <gtest/gtest.h>

#include "app/RunningProgram.h"
#include "common/Nginx.h"
#include "common/Programs.h"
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

// From the login page in the launcher window's web area to the update window and the end of
// the update: the page that carries the marker is the game address, the game's files arrive.
TEST(DesktopProgramTest, GoesFromTheLoginPageThroughTheUpdate) {
    Nginx nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    TempDir content;
    const std::string movie = std::string("FWS\x08", 4) + std::string(40000, 'm');
    WriteFile(content / "GameFrame.swf", movie);
    WriteFile(content / "ui" / "main.png", "picture");
    const testing_support::ProgramRun published = testing_support::RunProgram(
        testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN"),
        {"publish", content.path().string(), "-o", (nginx.root() / "cdn").string()});
    ASSERT_EQ(published.status, 0) << published.err;
    WriteFile(nginx.root() / "game.xml", "<root><flashVars>sid=1</flashVars><cdnUrl>" +
                                             nginx.Url("/cdn") + "</cdnUrl><asynUrl>" +
                                             nginx.Url("/notify") + "</asynUrl></root>");
    WriteFile(nginx.root() / "login.html",
              "<html><body><script>setTimeout(function() {"
              "location.href = '/game.xml?user=demo'; }, 300);</script>Login</body></html>");

    PackagedLauncher skin(
        {{"gameheader", "/game.xml"},
         {"swf", "GameFrame.swf"},
         {"hashkey", "hashkey.txt"},
         {"hashdictzip", "hashdict.zip"},
         {"hashdicttxt", "hashdict.txt"},
         {"connectPort", "27100"},
         {"server", "127.0.0.1"},
         {"port", std::to_string(nginx.port())},
         {"versionUrl", "/version.txt"}},
        {{1, "http://127.0.0.1:1/news"}, {4, nginx.Url("/login.html"), 20, 44, 600, 280}});
    RunningProgram launcher(skin.path(), {});
    const std::string address = launcher.ReadLine().value_or("");
    ASSERT_TRUE(address.starts_with("resource-server 127.0.0.1:")) << address << launcher.Err();
    const std::string port = address.substr(std::string("resource-server 127.0.0.1:").size());
    EXPECT_EQ(launcher.ReadLine(), "game-url " + nginx.Url("/game.xml?user=demo&connectPort=") +
                                       port + "&clientversionz=2");
    EXPECT_EQ(launcher.ReadLine(), "ready");
    EXPECT_EQ(launcher.ReadRest(), "");
    EXPECT_EQ(launcher.Wait(), 0) << launcher.Err();
    EXPECT_EQ(ReadFile(skin.folder() / "game_cache" / "GameFrame.swf"), movie);
    const std::string log = ReadFile(nginx.accessLog());
    EXPECT_NE(log.find("GET /login.html "), std::string::npos) << log;
    EXPECT_NE(log.find("GET /cdn/hashdict.zip?"), std::string::npos) << log;
}

}  // namespace
