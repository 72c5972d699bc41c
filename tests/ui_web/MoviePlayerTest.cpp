// The movie player control on a real X server: a real movie in the real player, calls both
// ways, its FSCommands, and what it refuses to load.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/InvokeXml.h"
#include "common/TestFiles.h"
#include "ui/player/CShockwaveFlash.h"

namespace {

using launcher::ui::CShockwaveFlash;

constexpr int kMovieTimeoutMs = 60000;

class MoviePlayerTest : public testing::Test {
protected:
    void SetUp() override {
        player = std::make_unique<CShockwaveFlash>(nullptr);
        player->resize(400, 300);
        player->show();
        QObject::connect(player.get(), &CShockwaveFlash::FlashCall,
                         [this](const std::string& request) { requests.push_back(request); });
    }

    bool WaitFor(const std::string& part) {
        return QTest::qWaitFor([&] { return !Matching(part).empty(); }, kMovieTimeoutMs);
    }
    std::string Matching(const std::string& part) const {
        for (const std::string& request : requests) {
            if (request.find(part) != std::string::npos) {
                return request;
            }
        }
        return "";
    }
    void Perform(const std::vector<std::string>& values) {
        std::string call = "<invoke name=\"Perform\"><arguments>";
        for (const std::string& value : values) {
            call += "<string>" + value + "</string>";
        }
        player->CallFunction(call + "</arguments></invoke>");
    }

    std::unique_ptr<CShockwaveFlash> player;
    std::vector<std::string> requests;
};

// Calls made while the page and the movie are still loading wait for the movie's functions;
// values keep their characters both ways.
TEST_F(MoviePlayerTest, CallsReachTheMovieOnceItHasRegisteredItsFunctions) {
    ASSERT_TRUE(player->LoadMovieFromFile(LAUNCHER_PROBE_MOVIE));
    player->CallFunction(launcher::BuildClientCall(2, {"a&b<c>\"d\"", ""}));
    ASSERT_TRUE(WaitFor("<string>event</string>")) << testing::PrintToString(requests);
    const std::optional<launcher::InvokeCall> event =
        launcher::ParseInvoke(Matching("<string>event</string>"));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "JsCallClient");
    EXPECT_EQ(event->values, (std::vector<std::string>{"0", "event", "2", "a&b<c>\"d\"", ""}));
    EXPECT_TRUE(player->IsPlaying());
}

// Whatever the function name of the movie's call, it reaches the launcher as that name; it
// never runs as script in the player's page.
TEST_F(MoviePlayerTest, EveryExternalCallReachesTheLauncherAsItsName) {
    ASSERT_TRUE(player->LoadMovieFromFile(LAUNCHER_PROBE_MOVIE));
    ASSERT_TRUE(WaitFor("ready"));
    Perform({"!2", "x"});
    Perform({"document.title='taken'", "x"});
    Perform({"quit"});
    ASSERT_TRUE(WaitFor("name=\"quit\""));
    EXPECT_NE(Matching("name=\"!2\""), "") << testing::PrintToString(requests);
    EXPECT_NE(Matching("name=\"document.title=&apos;taken&apos;\""), "")
        << testing::PrintToString(requests);
    EXPECT_NE(player->View()->page()->title(), "taken");

    QSignalSpy commands(player.get(), &CShockwaveFlash::FSCommand);
    player->CallFunction(
        "<invoke name=\"FsCommand\"><arguments><string>quit</string><string>now &amp; "
        "then</string></arguments></invoke>");
    ASSERT_TRUE(commands.wait(kMovieTimeoutMs));
    EXPECT_EQ(commands.value(0).value(0).value<std::string>(), "quit");
    EXPECT_EQ(commands.value(0).value(1).value<std::string>(), "now & then");
}

TEST_F(MoviePlayerTest, RefusesWhatIsNoMovie) {
    testing_support::TempDir dir;
    testing_support::WriteFile(dir / "empty.swf", "");
    EXPECT_FALSE(player->LoadMovieFromFile(dir / "empty.swf"));
    EXPECT_FALSE(player->LoadMovieFromFile(dir / "missing.swf"));
    EXPECT_FALSE(player->LoadMovieFromFile(dir.path()));
    EXPECT_FALSE(player->LoadMovieFromBytes(nullptr, 0));
    EXPECT_FALSE(player->IsPlaying());
}

}  // namespace
