// The WebView2 host against the stand-in runtime (standin/), registered per user as the
// runtime's installer registers it. WebView2Loader.dll is not beside the test program, so the
// host loads the runtime's own DLL, as it does on players' machines without the loader.
#include "ui/win32/web/WebView.h"

#include "win32/Win32Testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace launcher::winui {
namespace {

using namespace launcher::winui::win32_testing;

// What reached the handlers, and what they answer.
struct Record {
    // URLs in the order navigationStarting saw them, refused ones included.
    std::vector<std::string> starting;
    // Each navigationCompleted call as URL and success. After a refusal, the URL is the page the
    // view stayed on, not the refused one.
    std::vector<std::pair<std::string, bool>> completed;
    std::vector<std::string> newWindows;
    std::vector<std::string> messages;
    std::vector<std::string> requests;
    std::vector<std::string> failures;
    // Each keyPressed call as its virtual key and repeat flag.
    std::vector<std::pair<UINT, bool>> keys;
    // Counts created calls. Tests expect 1 after creation, and 0 when the view went first or
    // creation failed.
    int created = 0;
    // URLs that navigationStarting answers false for, which cancels those navigations.
    std::set<std::string> refused;
    // What resourceRequested answers, by URL. A URL not found here gets std::nullopt, which the
    // page sees as a 404 with no headers and an empty body.
    std::map<std::string, WebResponse> resources;
};

// Builds one handler answer. Any status other than 200 gets the reason "Gone", so 410 becomes "410
// Gone". The body sits behind a shared_ptr, so every copy handed out of Record shares one buffer;
// the use_count check in the filtered-requests test relies on this.
WebResponse Resource(const std::string& contentType, std::vector<unsigned char> bytes,
                     int status = 200) {
    WebResponse response;
    response.status = status;
    response.reason = status == 200 ? "OK" : "Gone";
    response.contentType = contentType;
    response.body = std::make_shared<const std::vector<unsigned char>>(std::move(bytes));
    return response;
}

std::vector<unsigned char> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

class WebViewTest : public testing::Test {
protected:
    void SetUp() override {
        Register(kStandInVersion, StandInLocation().wstring());
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = ::DefWindowProcW;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"WebViewTestHost";
        ::RegisterClassW(&windowClass);
        parent =
            ::CreateWindowExW(0, windowClass.lpszClassName, L"web view test", WS_OVERLAPPEDWINDOW,
                              0, 0, 640, 480, nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(parent, nullptr);
        // Only addresses matching this pattern reach resourceRequested. The filtered-requests test
        // shows that other.invalid never reaches it.
        options.resourceFilters = {"https://game.invalid/*"};
    }

    // The view goes first so it can release the runtime's objects. Held controllers are then let
    // go and the controller result is reset to S_OK, so a creation that a test stalled or failed
    // can finish, and every runtime object must be gone within PumpUntil's bound. The unclosed
    // count must not grow past the first Create's baseline, meaning each controller was Closed
    // rather than only released.
    void TearDown() override {
        view.reset();
        if (standIn.Loaded()) {
            standIn.setControllerResult(S_OK);
            standIn.holdControllers(FALSE);
            EXPECT_TRUE(PumpUntil([&] { return standIn.liveObjects() == 0; }))
                << standIn.liveObjects() << " objects of the runtime are still held";
            EXPECT_EQ(standIn.unclosedControllers(), unclosedBefore);
        }
        ::DestroyWindow(parent);
        Unregister();
    }

    WebView::Handlers Handlers() {
        WebView::Handlers handlers;
        // Returning false cancels the navigation. Only URLs in record.refused are cancelled.
        handlers.navigationStarting = [this](const std::string& url) {
            record.starting.push_back(url);
            return record.refused.count(url) == 0;
        };
        handlers.navigationCompleted = [this](const std::string& url, bool succeeded) {
            record.completed.emplace_back(url, succeeded);
        };
        handlers.newWindowRequested = [this](const std::string& url) {
            record.newWindows.push_back(url);
        };
        handlers.messageReceived = [this](const std::string& message) {
            record.messages.push_back(message);
        };
        handlers.resourceRequested = [this](const std::string& url) -> std::optional<WebResponse> {
            record.requests.push_back(url);
            auto found = record.resources.find(url);
            if (found == record.resources.end()) {
                return std::nullopt;
            }
            return found->second;
        };
        handlers.keyPressed = [this](UINT key, bool repeat) {
            record.keys.emplace_back(key, repeat);
            // True tells the view that the host took the key. Only F8 is taken, so pressKey
            // answers 1 for F8 and 0 for F5 in the accelerator test.
            return key == VK_F8;
        };
        handlers.failed = [this](const std::string& why) { record.failures.push_back(why); };
        handlers.created = [this] { ++record.created; };
        return handlers;
    }

    // Starts a view; the stand-in is loaded by then.
    void Create(WebView::Handlers handlers) {
        std::string whyNot;
        // whyNot receives the reason whenever Create returns null.
        view = WebView::Create(parent, options, std::move(handlers), &whyNot);
        ASSERT_NE(view, nullptr) << whyNot;
        // StandIn looks its exports up among modules already loaded, so it is rebuilt here, after
        // WebView::Create has loaded the runtime's DLL. The fixture's default instance holds only
        // null pointers.
        standIn = StandIn();
        ASSERT_TRUE(standIn.Loaded());
        // -1 means the baseline is not taken yet, so a second Create within one test keeps the
        // first view's baseline.
        if (unclosedBefore < 0) {
            unclosedBefore = standIn.unclosedControllers();
        }
    }

    void CreateAndWait() {
        ASSERT_NO_FATAL_FAILURE(Create(Handlers()));
        // Creation completes through the thread's messages, so IsCreated turns true only while
        // pumping.
        ASSERT_TRUE(PumpUntil([&] { return view->IsCreated(); }));
    }

    // Navigates and waits for the navigation's end.
    void NavigateAndWait(const std::string& url) {
        // Counting completions rather than checking for success lets this wait end on refused and
        // failed navigations too.
        size_t before = record.completed.size();
        view->Navigate(url);
        ASSERT_TRUE(PumpUntil([&] { return record.completed.size() > before; })) << url;
    }

    HWND parent = nullptr;
    WebView::Options options;
    Record record;
    std::unique_ptr<WebView> view;
    StandIn standIn;
    // Controllers the runtime saw released without Close before this test.
    int unclosedBefore = -1;
};

TEST_F(WebViewTest, FindsTheRuntimeByItsRegistryValuesOnly) {
    const std::wstring location = StandInLocation().wstring();
    struct Case {
        const char* name;
        const wchar_t* version;
        std::optional<std::wstring> location;
        bool found;
    };
    const Case cases[] = {
        {"installed", kStandInVersion, location, true},
        {"uninstalled (0.0.0.0)", L"0.0.0.0", location, false},
        {"empty version", L"", location, false},
        {"no version", nullptr, location, false},
        {"version whose folder is missing", L"110.0.1587.41", location, false},
        {"location without the runtime", kStandInVersion, L"C:\\nowhere\\EdgeWebView", false},
        {"version that leaves the location", L"..\\runtime\\109.0.1518.140", location, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Register clears both values first, so a nullptr version or a nullopt location really
        // leaves that value out instead of keeping the previous case's value.
        Register(c.version, c.location);
        auto runtime = FindWebViewRuntime();
        ASSERT_EQ(runtime.has_value(), c.found);
        if (runtime) {
            EXPECT_EQ(runtime->version, kStandInVersion);
            // The runtime's folder is the registered location joined with the version, for example
            // location\109.0.1518.140.
            EXPECT_EQ(runtime->folder, std::filesystem::path(location) / kStandInVersion);
            EXPECT_EQ(runtime->clientDll,
                      runtime->folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
            EXPECT_TRUE(std::filesystem::is_regular_file(runtime->clientDll));
        }
    }
    Unregister();
    EXPECT_FALSE(FindWebViewRuntime().has_value());
}

TEST_F(WebViewTest, WithoutARuntimeThereIsNoViewAndAReason) {
    // SetUp registered the runtime; removing it makes Create fail before anything is loaded.
    Unregister();
    std::string whyNot;
    auto none = WebView::Create(parent, options, Handlers(), &whyNot);
    EXPECT_EQ(none, nullptr);
    EXPECT_NE(whyNot.find("not installed"), std::string::npos) << whyNot;
    // A missing runtime is reported only through whyNot, never through the failed handler.
    EXPECT_TRUE(record.failures.empty());

    std::string text = MissingRuntimeText();
    EXPECT_NE(text.find("Microsoft Edge WebView2 Runtime"), std::string::npos);
    EXPECT_NE(text.find("https://go.microsoft.com/fwlink/p/?LinkId=2124703"), std::string::npos);
    EXPECT_NE(text.find("109"), std::string::npos);
}

TEST_F(WebViewTest, CallsBeforeCreationAreCarriedOutInOrderWithTheOptions) {
    options.background = RGB(10, 20, 30);
    options.userDataFolder = std::filesystem::temp_directory_path() / L"web view profile";
    options.browserArguments = "--autoplay-policy=no-user-gesture-required";
    record.resources["https://game.invalid/index.html"] = Resource("text/html", Bytes("<p>hi"));
    ASSERT_NO_FATAL_FAILURE(Create(Handlers()));
    EXPECT_FALSE(view->IsCreated());
    // None of these calls can reach the runtime yet. The view keeps them and carries them out in
    // order once created, so the last SetBounds is the one that holds.
    view->SetBounds(RECT{10, 20, 330, 260});
    view->SetVisible(false);
    view->ExecuteScript("window.first = 1;");
    view->Navigate("https://game.invalid/index.html");
    view->SetBounds(RECT{0, 0, 320, 240});

    ASSERT_TRUE(PumpUntil([&] { return !record.completed.empty(); }));
    EXPECT_TRUE(view->IsCreated());
    EXPECT_EQ(record.created, 1);
    EXPECT_TRUE(record.failures.empty());

    RECT bounds{};
    BOOL visible = TRUE, closed = TRUE;
    int focusCount = -1;
    DWORD background = 0;
    ASSERT_TRUE(standIn.controller(&bounds, &visible, &focusCount, &background, &closed));
    // The controller holds the second bounds (0, 0, 320, 240), not the first, which shows the
    // queued calls kept their order.
    EXPECT_EQ(bounds.left, 0);
    EXPECT_EQ(bounds.top, 0);
    EXPECT_EQ(bounds.right, 320);
    EXPECT_EQ(bounds.bottom, 240);
    EXPECT_FALSE(visible);
    EXPECT_FALSE(closed);
    // RGB(10, 20, 30) is red 0x0A, green 0x14 and blue 0x1E. The runtime's colour puts opaque
    // alpha 0xFF on top and red before blue, which gives 0xFF0A141E.
    EXPECT_EQ(background, 0xFF0A141Eu);

    EXPECT_EQ(StandIn::Text(standIn.userDataFolder), options.userDataFolder.wstring());
    EXPECT_EQ(StandIn::Text(standIn.browserArguments),
              L"--autoplay-policy=no-user-gesture-required");
    // Only checked for being present.
    EXPECT_FALSE(StandIn::Text(standIn.targetVersion).empty());
    EXPECT_EQ(StandIn::Text(standIn.lastNavigation), L"https://game.invalid/index.html");
    ASSERT_EQ(standIn.scriptCount(), 1);
    wchar_t script[64] = {};
    standIn.script(0, script, 64);
    EXPECT_STREQ(script, L"window.first = 1;");

    // Reached through the queue: the first page loaded.
    EXPECT_EQ(record.starting, std::vector<std::string>{"https://game.invalid/index.html"});
    EXPECT_EQ(
        record.completed,
        (std::vector<std::pair<std::string, bool>>{{"https://game.invalid/index.html", true}}));

    // The host must have switched off every one of these browser settings.
    for (const wchar_t* setting :
         {L"AreDefaultScriptDialogsEnabled", L"AreDefaultContextMenusEnabled",
          L"AreDevToolsEnabled", L"IsZoomControlEnabled", L"IsStatusBarEnabled",
          L"AreBrowserAcceleratorKeysEnabled"}) {
        EXPECT_EQ(standIn.setting(setting), 0) << setting;
    }
}

TEST_F(WebViewTest, NavigationsReachTheHandlersWhichMayCancelThem) {
    record.resources["https://game.invalid/one.html"] = Resource("text/html", Bytes("1"));
    // The handler answers this one, but with status 410 and an empty body, so the page does not
    // load.
    record.resources["https://game.invalid/gone.html"] = Resource("text/html", {}, 410);
    record.refused = {"https://game.invalid/refused.html"};
    ASSERT_NO_FATAL_FAILURE(CreateAndWait());
    struct Case {
        const char* url;
        // Where the view is afterwards, and whether the page loaded.
        const char* source;
        bool loaded;
    };
    // refused.html leaves the view on one.html because navigationStarting cancelled it.
    // missing.html has no resource and gets a 404. gone.html answers 410. elsewhere.invalid lies
    // outside the filter. Every case still ends with a completion.
    const Case cases[] = {
        {"https://game.invalid/one.html", "https://game.invalid/one.html", true},
        {"https://game.invalid/refused.html", "https://game.invalid/one.html", false},
        {"https://game.invalid/missing.html", "https://game.invalid/missing.html", false},
        {"https://game.invalid/gone.html", "https://game.invalid/gone.html", false},
        {"https://elsewhere.invalid/", "https://elsewhere.invalid/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_NO_FATAL_FAILURE(NavigateAndWait(c.url));
        EXPECT_EQ(record.starting.back(), c.url);
        EXPECT_EQ(record.completed.back(), std::make_pair(std::string(c.source), c.loaded));
    }
    // Exactly one start and one completion per case, so no navigation was lost or reported twice.
    EXPECT_EQ(record.starting.size(), std::size(cases));
    EXPECT_EQ(record.completed.size(), std::size(cases));
    // A refused navigation never asked for its page; an address outside the filters neither.
    EXPECT_EQ(record.requests, (std::vector<std::string>{"https://game.invalid/one.html",
                                                         "https://game.invalid/missing.html",
                                                         "https://game.invalid/gone.html"}));
}

TEST_F(WebViewTest, FilteredRequestsGetTheHandlersBytesOrNotFound) {
    std::vector<unsigned char> binary = {'F', 'W', 'S', 0, 0xFF, 0x80, '\r', '\n', 0};
    // 3 << 20 is 3 MiB (3,145,728 bytes), which fits in the 4 MiB buffer that StandIn::Request
    // reads into.
    std::vector<unsigned char> large(3 << 20);
    for (size_t i = 0; i < large.size(); ++i) {
        // The value depends on position, so a missing, repeated or shifted 4096-byte block fails
        // the comparison. For example, i = 4096 gives 28672 + 1, which is 1 as a byte.
        large[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    }
    record.resources["https://game.invalid/movie.swf"] =
        Resource("application/x-shockwave-flash", binary);
    record.resources["https://game.invalid/player.wasm"] = Resource("application/wasm", large);
    record.resources["https://game.invalid/empty.txt"] = Resource("text/plain", {});
    record.resources["https://game.invalid/split.txt"] =
        Resource("text/plain\r\nSet-Cookie: taken=1", Bytes("x"));
    ASSERT_NO_FATAL_FAILURE(CreateAndWait());
    struct Case {
        const wchar_t* url;
        int status;
        const wchar_t* headers;
        std::vector<unsigned char> body;
    };
    // A URL with no resource in Record gets a 404 with no headers and an empty body. For
    // split.txt, the CR and LF are dropped and the text after them stays part of the type.
    const Case cases[] = {
        {L"https://game.invalid/movie.swf", 200, L"Content-Type: application/x-shockwave-flash",
         binary},
        {L"https://game.invalid/player.wasm", 200, L"Content-Type: application/wasm", large},
        {L"https://game.invalid/empty.txt", 200, L"Content-Type: text/plain", {}},
        // A line break in the type cannot add a header.
        {L"https://game.invalid/split.txt", 200, L"Content-Type: text/plainSet-Cookie: taken=1",
         Bytes("x")},
        {L"https://game.invalid/unknown.bin", 404, L"", {}},
    };
    for (const Case& c : cases) {
        // Converting to path turns the wide URL into narrow text for the trace message.
        SCOPED_TRACE(testing::Message() << std::filesystem::path(c.url).string());
        StandIn::Answer answer = standIn.Request(c.url);
        // ASSERT stops the case here, because the body was already cut to the answered length and
        // comparing it would be meaningless.
        ASSERT_EQ(answer.length, static_cast<int>(c.body.size()));
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.headers, c.headers);
        EXPECT_TRUE(answer.body == c.body);
    }
    // The answers shared the handler's bodies and gave them back.
    EXPECT_EQ(record.resources["https://game.invalid/player.wasm"].body.use_count(), 1);

    // An address under no filter goes to the network, not to the handler.
    size_t asked = record.requests.size();
    // A length of -1 means no answer came from the handler, and the unchanged request count below
    // shows it was never even asked.
    EXPECT_EQ(standIn.Request(L"https://other.invalid/movie.swf").length, -1);
    EXPECT_EQ(record.requests.size(), asked);
}

TEST_F(WebViewTest, StringMessagesReachTheHandlerOthersAreDropped) {
    ASSERT_NO_FATAL_FAILURE(CreateAndWait());
    EXPECT_EQ(standIn.postMessage(L"ready"), S_OK);
    EXPECT_EQ(standIn.postMessage(nullptr), S_OK);  // an object, not a string
    EXPECT_EQ(standIn.postMessage(L"\u65e5\u672c <b>&"), S_OK);
    // The wide text arrives converted from UTF-16 to UTF-8: U+65E5 becomes E6 97 A5 and U+672C
    // becomes E6 9C AC. " <b>&" passes through unescaped. The nullptr message is dropped, so it is
    // missing from the list.
    EXPECT_EQ(record.messages,
              (std::vector<std::string>{"ready", "\xe6\x97\xa5\xe6\x9c\xac <b>&"}));
}

TEST_F(WebViewTest, NewWindowsAreHandledAndReportedWithOrWithoutAHandler) {
    ASSERT_NO_FATAL_FAILURE(CreateAndWait());
    // openWindow answers 1 here, and again below with no newWindowRequested handler, so the
    // request counts as handled either way.
    EXPECT_EQ(standIn.openWindow(L"https://ads.invalid/popup?x=1"), 1);
    EXPECT_EQ(record.newWindows, std::vector<std::string>{"https://ads.invalid/popup?x=1"});

    // The first view goes before the second Create, and unclosedBefore keeps the first view's
    // baseline.
    view.reset();
    WebView::Handlers bare;
    bool created = false;
    // Only created is set; every other handler is empty.
    bare.created = [&] { created = true; };
    ASSERT_NO_FATAL_FAILURE(Create(std::move(bare)));
    ASSERT_TRUE(PumpUntil([&] { return created; }));
    EXPECT_EQ(standIn.openWindow(L"https://ads.invalid/other"), 1);
}

// Keys the browser sees before the page reach the host, which takes the ones it acts on.
TEST_F(WebViewTest, AcceleratorKeysReachTheHostWhichMayTakeThem) {
    ASSERT_NO_FATAL_FAILURE(CreateAndWait());
    // keyPressed takes F8, so it answers 1. It does not take F5, so that answers 0.
    EXPECT_EQ(standIn.pressKey(VK_F8, FALSE), 1);
    EXPECT_EQ(standIn.pressKey(VK_F5, TRUE), 0);
    // The repeat flag arrives as a bool: FALSE becomes false and TRUE becomes true.
    const std::vector<std::pair<UINT, bool>> expected = {{VK_F8, false}, {VK_F5, true}};
    EXPECT_EQ(record.keys, expected);
}

TEST_F(WebViewTest, ScriptsFocusAndCacheClearingReachTheView) {
    ASSERT_NO_FATAL_FAILURE(CreateAndWait());
    view->ExecuteScript("player.load('a.swf');");
    view->ExecuteScript("document.title = '\xc3\xa9';");
    view->Focus();
    view->ClearCache();
    // These calls report no completion to wait for, so the test pumps a fixed number of rounds
    // instead.
    PumpAWhile();

    ASSERT_EQ(standIn.scriptCount(), 2);
    wchar_t script[64] = {};
    standIn.script(0, script, 64);
    EXPECT_STREQ(script, L"player.load('a.swf');");
    standIn.script(1, script, 64);
    // The UTF-8 bytes C3 A9 arrive as the single wide character U+00E9.
    EXPECT_STREQ(script, L"document.title = '\u00e9';");
    RECT bounds;
    BOOL visible, closed;
    int focusCount = 0;
    DWORD background;
    ASSERT_TRUE(standIn.controller(&bounds, &visible, &focusCount, &background, &closed));
    // One Focus call, so the controller saw one focus.
    EXPECT_EQ(focusCount, 1);
    EXPECT_EQ(standIn.clearedKinds() & 0x100, 0x100);  // the disk cache
}

TEST_F(WebViewTest, AViewGoneBeforeItsCreationCompletedLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(Create(Handlers()));
    // This Navigate is still queued when the view is destroyed, and it must go with the view.
    view->Navigate("https://game.invalid/index.html");
    view.reset();
    EXPECT_TRUE(PumpUntil([&] { return standIn.liveObjects() == 0; }));
    // Pumping on after the count reaches zero gives any late runtime answer the chance to recreate
    // objects or call a handler.
    PumpAWhile();
    EXPECT_EQ(standIn.liveObjects(), 0);
    EXPECT_EQ(record.created, 0);
    EXPECT_TRUE(record.starting.empty());
    EXPECT_TRUE(record.failures.empty());
}

TEST_F(WebViewTest, AControllerArrivingForAViewThatIsGoneIsClosed) {
    ASSERT_NO_FATAL_FAILURE(Create(Handlers()));
    // Holding delays the controller's arrival until holdControllers(FALSE), so the controller
    // reaches a view that is already destroyed. The wait below repeats the call until it answers
    // 1.
    standIn.holdControllers(TRUE);
    ASSERT_TRUE(PumpUntil([&] { return standIn.holdControllers(TRUE) == 1; }));
    // The wait below needs one more controller made than this, so the held controller completes
    // only after the view is gone.
    int made = standIn.controllersMade();
    view.reset();
    standIn.holdControllers(FALSE);
    EXPECT_TRUE(
        PumpUntil([&] { return standIn.controllersMade() > made && standIn.liveObjects() == 0; }));
    // The count is unchanged, so the host Closed the late controller rather than only releasing
    // it.
    EXPECT_EQ(standIn.unclosedControllers(), unclosedBefore);
    EXPECT_EQ(record.created, 0);
}

TEST_F(WebViewTest, CloseLetsTheRuntimeGoAndLaterCallsDoNothing) {
    ASSERT_NO_FATAL_FAILURE(CreateAndWait());
    // Close releases the runtime but keeps the view object, so calls on it remain legal.
    view->Close();
    EXPECT_FALSE(view->IsCreated());
    EXPECT_TRUE(PumpUntil([&] { return standIn.liveObjects() == 0; }));
    // None of these calls may reach or recreate the runtime: the object count stays 0 and
    // navigationStarting never runs.
    view->Navigate("https://game.invalid/index.html");
    view->SetVisible(true);
    view->ClearCache();
    PumpAWhile();
    EXPECT_EQ(standIn.liveObjects(), 0);
    EXPECT_TRUE(record.starting.empty());
}

TEST_F(WebViewTest, AHandlerMayDestroyItsView) {
    WebView::Handlers handlers = Handlers();
    handlers.navigationCompleted = [this](const std::string& url, bool succeeded) {
        record.completed.emplace_back(url, succeeded);
        // The view is destroyed from inside its own callback. The test passes only if returning
        // from here causes no crash and the runtime's objects are still released.
        view.reset();
    };
    ASSERT_NO_FATAL_FAILURE(Create(std::move(handlers)));
    view->Navigate("https://game.invalid/index.html");
    ASSERT_TRUE(PumpUntil([&] { return !record.completed.empty(); }));
    EXPECT_EQ(view, nullptr);
    EXPECT_TRUE(PumpUntil([&] { return standIn.liveObjects() == 0; }));
}

TEST_F(WebViewTest, AFailedCreationIsReportedAndLaterCallsAreDropped) {
    ASSERT_NO_FATAL_FAILURE(Create(Handlers()));
    // This is set before any pumping, so the pending controller creation fails with access denied.
    standIn.setControllerResult(E_ACCESSDENIED);
    view->Navigate("https://game.invalid/index.html");
    ASSERT_TRUE(PumpUntil([&] { return !record.failures.empty(); }));
    // 0x80070005 is E_ACCESSDENIED in hex, and the failure text must contain it.
    EXPECT_NE(record.failures[0].find("0x80070005"), std::string::npos) << record.failures[0];
    // Exactly one failure, for the creation; the queued Navigate adds none.
    EXPECT_EQ(record.failures.size(), 1u);
    EXPECT_FALSE(view->IsCreated());
    EXPECT_EQ(record.created, 0);
    view->Navigate("https://game.invalid/other.html");
    PumpAWhile();
    EXPECT_TRUE(record.starting.empty());
    // A failed creation leaves no runtime object held.
    EXPECT_EQ(standIn.liveObjects(), 0);
}

}  // namespace
}  // namespace launcher::winui
