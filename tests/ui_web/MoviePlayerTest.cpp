// The movie player control on a real X server: a real movie in the real player, calls both
// ways, its FSCommands, and what it refuses to load.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "app/InvokeXml.h"
#include "common/TestFiles.h"
#include "support/Log.h"
#include "ui/player/CShockwaveFlash.h"

namespace {

using launcher::ui::CShockwaveFlash;

constexpr int kMovieTimeoutMs = 60000;

class MoviePlayerTest : public testing::Test {
protected:
    void SetUp() override {
        ostlib::InstallLogSinkFromEnvironment();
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
        player->CallFunction(launcher::BuildInvoke("Perform", values));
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
    player->CallFunction(launcher::BuildInvoke("FsCommand", {"quit", "now & then"}));
    ASSERT_TRUE(commands.wait(kMovieTimeoutMs));
    EXPECT_EQ(commands.value(0).value(0).value<std::string>(), "quit");
    EXPECT_EQ(commands.value(0).value(1).value<std::string>(), "now & then");
}

// A player prepared ahead plays a movie given while it prepares and one given afterwards, and
// the calls asked for in the meantime reach the movie.
TEST_F(MoviePlayerTest, APreparedPlayerPlaysTheMovieItIsGivenLater) {
    const std::string bytes = testing_support::ReadFile(LAUNCHER_PROBE_MOVIE);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    player->Prepare();
    ASSERT_TRUE(player->LoadMovieFromBytes(data, bytes.size()));
    player->CallFunction(launcher::BuildInitGameParams("first"));
    ASSERT_TRUE(WaitFor("<string>first</string>")) << testing::PrintToString(requests);
    // The pages share a renderer: the first movie, playing on, would take its time from the
    // second player's preparation on a busy machine.
    player.reset();

    auto other = std::make_unique<CShockwaveFlash>(nullptr);
    other->resize(400, 300);
    std::vector<std::string> otherRequests;
    QObject::connect(other.get(), &CShockwaveFlash::FlashCall,
                     [&](const std::string& request) { otherRequests.push_back(request); });
    other->Prepare();
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->IsPrepared(); }, kMovieTimeoutMs));
    ASSERT_TRUE(other->LoadMovieFromBytes(data, bytes.size()));
    // Prepared out of sight, shown with its movie (a hidden page gets no frames to play).
    other->show();
    other->CallFunction(launcher::BuildInitGameParams("second"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::any_of(otherRequests.begin(), otherRequests.end(), [](const auto& r) {
                return r.find("<string>second</string>") != std::string::npos;
            });
        },
        kMovieTimeoutMs))
        << testing::PrintToString(otherRequests);
}

// Another page in the same web engine profile can neither read the movie nor call as it.
TEST_F(MoviePlayerTest, OtherPagesCannotSpeakForTheMovie) {
    ASSERT_TRUE(player->LoadMovieFromFile(LAUNCHER_PROBE_MOVIE));
    ASSERT_TRUE(WaitFor("ready"));
    const QString base = player->View()->url().resolved(QUrl("./")).toString();
    QWebEngineView intruder;
    QSignalSpy loaded(&intruder, &QWebEngineView::loadFinished);
    intruder.setHtml("<html><body>intruder</body></html>", QUrl("http://127.0.0.1:9/"));
    ASSERT_TRUE(loaded.wait(kMovieTimeoutMs));
    QVariant answer;
    bool answered = false;
    intruder.page()->runJavaScript(
        QStringLiteral("(() => { const results = [];"
                       "for (const what of ['call?%3Cinvoke%20name%3D%22intruder%22%2F%3E',"
                       "                    'movie.swf']) {"
                       "  const request = new XMLHttpRequest();"
                       "  request.open('GET', '%1' + what, false);"
                       "  try { request.send(); results.push(request.status); }"
                       "  catch (error) { results.push('refused'); } }"
                       "return results.join(','); })()")
            .arg(base),
        [&](const QVariant& result) {
            answer = result;
            answered = true;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered; }, kMovieTimeoutMs));
    EXPECT_EQ(answer.toString(), "refused,refused");
    Perform({"JsCallClient", "0", "after"});
    ASSERT_TRUE(WaitFor("after"));
    EXPECT_EQ(Matching("intruder"), "");
}

// A movie runs no script in the page (javascript: addresses, whatever the target) and cannot
// make the launcher calls that the page makes: its own requests to the call addresses, with or
// without the page's path, are refused.
TEST_F(MoviePlayerTest, AMovieCannotRunScriptOrForgeCalls) {
    ASSERT_TRUE(player->LoadMovieFromFile(LAUNCHER_PROBE_MOVIE));
    ASSERT_TRUE(WaitFor("ready"));
    const std::string base = player->View()->url().resolved(QUrl("./")).toString().toStdString();
    const std::string forged =
        "?%3Cinvoke%20name%3D%22JsCallClient%22%20returntype%3D%22xml%22%3E%3Carguments%3E"
        "%3Cstring%3E0%3C%2Fstring%3E%3Cstring%3Eforged%3C%2Fstring%3E%3C%2Farguments%3E"
        "%3C%2Finvoke%3E";
    for (const char* target : {"_self", "_top", "_blank", ""}) {
        player->CallFunction(launcher::BuildInvoke(
            "Navigate", {"javascript:document.title='owned';void(0)", target}));
    }
    player->CallFunction(launcher::BuildInvoke("Load", {base + "call" + forged}));
    player->CallFunction(
        launcher::BuildInvoke("Load", {base + "00000000000000000000000000000000/call" + forged}));
    player->CallFunction(launcher::BuildInvoke("Load", {base + "state?loaded"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int answered = 0;
            for (const std::string& request : requests) {
                answered += request.find("<string>load") != std::string::npos;
            }
            return answered == 3;
        },
        kMovieTimeoutMs))
        << testing::PrintToString(requests);
    Perform({"JsCallClient", "0", "after"});
    ASSERT_TRUE(WaitFor("after"));
    EXPECT_EQ(Matching("<string>forged</string>"), "");
    EXPECT_NE(player->View()->page()->title(), "owned");
    EXPECT_EQ(Matching("<string>loaded</string>"), "") << testing::PrintToString(requests);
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
