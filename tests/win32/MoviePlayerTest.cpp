// The Windows movie player against the stand-in WebView2 runtime: the page, the player's files
// from the skin, the movie and the page's calls are served at the player's origin, and nothing
// else is; calls of the launcher reach the page as script once it has loaded.
#include "ui/win32/MoviePlayer.h"
#include "ui/win32/OpeningWindow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/LauncherApp.h"
#include "config/MessagePresenter.h"
#include "ui/SkinFixture.h"
#include "win32/Win32Testing.h"

namespace launcher::winui {
namespace {

using namespace launcher::winui::win32_testing;

class NoMessages : public MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        ADD_FAILURE() << text;
    }
};

std::string Text(const std::vector<unsigned char>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The folder of the player's own calls: the page's address with the key of the page the
// player served last (it serves a new one, with a new key, for this request).
std::wstring PageCallBase(StandIn& standIn) {
    const std::string page = Text(standIn.Request(L"https://game.invalid/1/index.html").body);
    const size_t at = page.find("\"key\":\"") + 7;
    const std::string key = page.substr(at, page.find('"', at) - at);
    return L"https://game.invalid/1/" + std::wstring(key.begin(), key.end()) + L"/";
}

class MoviePlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Register(kStandInVersion, StandInLocation().wstring()));
        ASSERT_TRUE(app.LoadSkin(skin.path(), presenter));
        parent = ::CreateWindowExW(0, L"STATIC", L"movie", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                   640, 480, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        MoviePlayer::Handlers handlers;
        handlers.call = [this](const std::string& request) { calls.push_back(request); };
        handlers.fsCommand = [this](const std::string& command, const std::string& args) {
            commands.push_back(command + " " + args);
        };
        handlers.loaded = [this](bool loaded) { states.push_back(loaded); };
        handlers.unavailable = [this](const std::string& text) { unavailable = text; };
        player = std::make_unique<MoviePlayer>(parent, app.GetArchive(), std::move(handlers));
        player->SetSocketProxyPort(27001);
        ASSERT_TRUE(player->Available()) << unavailable;
    }

    void TearDown() override {
        player.reset();
        if (parent != nullptr) {
            ::DestroyWindow(parent);
        }
        Unregister();
    }

    // Loads the movie (unless it is loaded) and waits until the page has loaded in the view.
    void LoadAndWait(bool load = true) {
        if (load) {
            ASSERT_TRUE(player->LoadMovieFromBytes(movie));
        }
        ASSERT_TRUE(PumpUntil([&] {
            StandIn standIn;
            return standIn.Loaded() &&
                   StandIn::Text(standIn.lastNavigation) == L"https://game.invalid/1/index.html";
        }));
        PumpAWhile();
    }

    ui_testing::PackagedLauncher skin{
        {}, {{4, "http://127.0.0.1:1/"}}, {}, "", {{"player/ruffle.js", "// the player"}}};
    NoMessages presenter;
    LauncherApp app;
    HWND parent = nullptr;
    std::unique_ptr<MoviePlayer> player;
    std::vector<unsigned char> movie{'F', 'W', 'S', 10, 1, 2, 3};
    std::vector<std::string> calls;
    std::vector<std::string> commands;
    std::vector<bool> states;
    std::string unavailable;
};

TEST_F(MoviePlayerTest, ServesThePagePlayerFilesAndMovieAndNothingElse) {
    ASSERT_NO_FATAL_FAILURE(LoadAndWait());
    StandIn standIn;
    struct Case {
        const wchar_t* url;
        int status;
        const char* type;    // in the answer's headers
        std::string inBody;  // a part of the body
    };
    const Case cases[] = {
        {L"https://game.invalid/1/index.html", 200, "text/html", "ws://127.0.0.1:27001/"},
        {L"https://game.invalid/ruffle/ruffle.js", 200, "text/javascript", "// the player"},
        {L"https://game.invalid/ruffle/host.js", 200, "text/javascript", "launcherPlayer"},
        {L"https://game.invalid/1/movie.swf", 200, "application/octet-stream", "FWS"},
        {L"https://game.invalid/ruffle/missing.js", 404, "", ""},
        {L"https://game.invalid/ruffle/..%2Fconfig%2Fcg.txt", 404, "", ""},
        {L"https://game.invalid/2/movie.swf", 404, "", ""},
        {L"https://game.invalid/1/other", 404, "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.url, test.url + wcslen(test.url)));
        const StandIn::Answer answer = standIn.Request(test.url);
        EXPECT_EQ(answer.status, test.status);
        if (test.status == 200) {
            EXPECT_NE(answer.headers.find(std::wstring(test.type, test.type + strlen(test.type))),
                      std::wstring::npos);
            EXPECT_NE(Text(answer.body).find(test.inBody), std::string::npos) << Text(answer.body);
        }
    }
    // The movie's bytes, whole.
    EXPECT_EQ(standIn.Request(L"https://game.invalid/1/movie.swf").body, movie);
}

TEST_F(MoviePlayerTest, PageCallsReachTheHandlersAfterTheirAnswer) {
    ASSERT_NO_FATAL_FAILURE(LoadAndWait());
    StandIn standIn;
    // Without the page's key, as a movie's own requests come: refused, and nothing handled.
    EXPECT_EQ(standIn.Request(L"https://game.invalid/1/state?loaded").status, 404);
    EXPECT_EQ(standIn.Request(L"https://game.invalid/1/0123/state?loaded").status, 404);
    const std::wstring base = PageCallBase(standIn);
    EXPECT_EQ(
        standIn
            .Request(base + L"call?%3Cinvoke%20name%3D%22JsCallClient%22%3E%3Carguments%3E%3Cstring"
                            L"%3E9%3C%2Fstring%3E%3C%2Farguments%3E%3C%2Finvoke%3E")
            .status,
        200);
    EXPECT_EQ(standIn.Request(base + L"fscommand?%5B%22quit%22%2C%22now%22%5D").status, 200);
    EXPECT_EQ(standIn.Request(base + L"state?loaded").status, 200);
    EXPECT_EQ(standIn.Request(base + L"state?failed%3A%20broken").status, 200);
    // Handled once the page has its answer, from the message loop.
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(PumpUntil([&] { return states.size() == 2; }));
    EXPECT_EQ(calls, std::vector<std::string>{
                         "<invoke name=\"JsCallClient\"><arguments><string>9</string></arguments>"
                         "</invoke>"});
    EXPECT_EQ(commands, std::vector<std::string>{"quit now"});
    EXPECT_EQ(states, (std::vector<bool>{true, false}));
}

TEST_F(MoviePlayerTest, CallsIntoTheMovieWaitForThePageThenRunAsScript) {
    // Before a movie there is nothing to call.
    player->CallFunction("<invoke name=\"early\"><arguments></arguments></invoke>");
    ASSERT_TRUE(player->LoadMovieFromBytes(movie));
    // Made while the page is still loading: it waits for the page.
    player->CallFunction(
        "<invoke name=\"_InitGameParams\"><arguments><string>a=1</string></arguments></invoke>");
    ASSERT_NO_FATAL_FAILURE(LoadAndWait(false));
    StandIn standIn;
    ASSERT_TRUE(PumpUntil([&] { return standIn.scriptCount() >= 1; }));
    wchar_t script[1024] = {};
    standIn.script(standIn.scriptCount() - 1, script, 1024);
    const std::wstring text = script;
    EXPECT_NE(text.find(L"launcherPlayer.callMovie"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"_InitGameParams"), std::wstring::npos) << text;
    EXPECT_NE(text.find(L"a=1"), std::wstring::npos) << text;
    EXPECT_EQ(standIn.scriptCount(), 1);
    // Not invoke XML: dropped.
    player->CallFunction("<not-invoke/>");
    PumpAWhile();
    EXPECT_EQ(standIn.scriptCount(), 1);
}

}  // namespace
}  // namespace launcher::winui

namespace launcher::winui {
namespace {

using namespace launcher::winui::win32_testing;

// The opening movie never traps the player: Escape, or a movie that does not load, goes on to
// the launcher window.
class OpeningWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Register(kStandInVersion, StandInLocation().wstring()));
        ASSERT_TRUE(app.LoadSkin(skin.path(), presenter));
        window = std::make_unique<OpeningWindow>(app);
        ASSERT_TRUE(window->Show());
        ASSERT_FALSE(window->Ended());
        // Its page loads in the view.
        ASSERT_TRUE(PumpUntil([&] {
            StandIn standIn;
            return standIn.Loaded() &&
                   StandIn::Text(standIn.lastNavigation) == L"https://game.invalid/1/index.html";
        }));
    }
    void TearDown() override {
        window.reset();
        Unregister();
    }

    ui_testing::PackagedLauncher skin{
        {}, {{4, "http://127.0.0.1:1/"}}, {}, "", {{"config/launcher.swf", "FWS\x0a"}}};
    NoMessages presenter;
    LauncherApp app;
    std::unique_ptr<OpeningWindow> window;
};

TEST_F(OpeningWindowTest, KeysOutWhiteAndEscapeGoesToTheLauncherWindow) {
    COLORREF key = 0;
    DWORD flags = 0;
    ASSERT_TRUE(::GetLayeredWindowAttributes(window->Handle(), &key, nullptr, &flags));
    EXPECT_EQ(key, RGB(255, 255, 255));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
    StandIn standIn;
    EXPECT_EQ(standIn.pressKey(VK_F1, FALSE), 0);
    EXPECT_FALSE(window->Ended());
    EXPECT_EQ(standIn.pressKey(VK_ESCAPE, FALSE), 1);
    EXPECT_TRUE(window->Ended());
    EXPECT_TRUE(window->LauncherWindowRequested());
}

TEST_F(OpeningWindowTest, AMovieThatDoesNotLoadGoesToTheLauncherWindow) {
    StandIn standIn;
    EXPECT_EQ(standIn.Request(PageCallBase(standIn) + L"state?failed%3A%20not%20a%20movie").status,
              200);
    ASSERT_TRUE(PumpUntil([&] { return window->Ended(); }));
    EXPECT_TRUE(window->LauncherWindowRequested());
}

TEST_F(OpeningWindowTest, TheMoviesCommandsEndIt) {
    window->OnFlashCall(
        "<invoke name=\"quit\" returntype=\"xml\"><arguments></arguments></invoke>");
    EXPECT_TRUE(window->Ended());
    EXPECT_FALSE(window->LauncherWindowRequested());
}

}  // namespace
}  // namespace launcher::winui
