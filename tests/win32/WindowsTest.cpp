// The Win32 front end's windows under wine on a virtual X server: their places, their pixels
// on screen, the system's areas of the game window's frame, the tray icon and the boss key.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/LauncherApp.h"
#include "app/UpdateFlow.h"
#include "common/IdleResourceServer.h"
#include "config/MessagePresenter.h"
#include "ui/SkinFixture.h"
#include "ui/win32/GameWindow.h"
#include "ui/win32/LauncherWindow.h"
#include "ui/win32/MessageBoxes.h"
#include "ui/win32/TrayIcon.h"
#include "ui/win32/UpdateWindow.h"
#include "ui/win32/Win32FrontEnd.h"
#include "win32/Win32Testing.h"

namespace {

using launcher::LauncherApp;
using launcher::RequestKind;
using launcher::UpdateFlow;
using launcher::winui::GameWindow;
using launcher::winui::LauncherWindow;
using launcher::winui::MessageBoxes;
using launcher::winui::TrayIcon;
using launcher::winui::UpdateWindow;
using launcher::winui::win32_testing::PumpUntil;

// Keeps the text of each message the app presents, so tests can inspect loading errors instead of
// having them shown. The second argument is ignored.
class CollectedMessages : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        texts.push_back(text);
    }
    std::vector<std::string> texts;
};

// The condition turns true on its 21st call, so twenty rounds of pumping run, each waiting up to
// 20 ms, giving painting and other queued work time to finish.
void Pump() {
    int rounds = 0;
    PumpUntil([&] { return ++rounds > 20; });
}

// The screen's pixel at a point, as 0x00BBGGRR.
COLORREF ScreenPixel(POINT point) {
    HDC screen = ::GetDC(nullptr);
    const COLORREF pixel = ::GetPixel(screen, point.x, point.y);
    ::ReleaseDC(nullptr, screen);
    return pixel;
}

// A client rectangle's origin is 0,0, so its right and bottom are the width and height.
SIZE ClientSize(HWND window) {
    RECT client{};
    ::GetClientRect(window, &client);
    return SIZE{client.right, client.bottom};
}

class WindowTest : public testing::Test {
protected:
    void Load(ui_testing::PackagedLauncher& skin) {
        // Every window here is built from the loaded skin, so this runs before any window is made.
        ASSERT_TRUE(app.LoadSkin(skin.path(), messages));
    }

    CollectedMessages messages;
    LauncherApp app;
    testing_support::IdleResourceServer server;
};

TEST_F(WindowTest, UpdateWindowKeysOutWhiteAndFillsItsBarAsTheFlowGoes) {
    ui_testing::PackagedLauncher skin{{}, {{4, "http://127.0.0.1:1/"}}};
    Load(skin);
    std::vector<std::string> sent;
    launcher::UpdateFlowSettings settings =
        launcher::UpdateFlowSettings::From(app.GetConfig(), skin.folder() / "cache", "cmd.exe");
    settings.connectPort = 27001;
    // The request callback only records each URL. The flow's replies are fed in by hand below.
    UpdateFlow flow(
        app, server, settings,
        [&](RequestKind, const std::string& url, const std::filesystem::path&,
            std::shared_ptr<launcher::TransferProgress>) { sent.push_back(url); },
        [] {});
    flow.SetGameUrl("http://127.0.0.1:1/game.xml");
    UpdateWindow window(app, flow);
    ASSERT_TRUE(window.IsComplete());
    ASSERT_TRUE(window.Show());
    // Show starts the flow. Its first request is the game info, which is answered below with that
    // same URL.
    ASSERT_TRUE(PumpUntil([&] { return sent.size() == 1; }));

    const SIZE size = ClientSize(window.Handle());
    EXPECT_EQ(size.cx, 560);
    EXPECT_EQ(size.cy, 130);
    COLORREF key = 0;
    DWORD flags = 0;
    // With LWA_COLORKEY alone, only pixels of the key colour, white, become transparent.
    ASSERT_TRUE(::GetLayeredWindowAttributes(window.Handle(), &key, nullptr, &flags));
    EXPECT_EQ(key, RGB(255, 255, 255));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
    // The bar: the skin's rectangle (64, 84)-(496, 102), empty yet.
    const RECT bar = window.ProgressRect();
    EXPECT_EQ(bar.left, 64);
    EXPECT_EQ(bar.top, 84);
    EXPECT_EQ(bar.right, 496);
    EXPECT_EQ(bar.bottom, 102);
    EXPECT_EQ(window.Progress().Pos(), 0);
    EXPECT_EQ(window.StatusText(), "Checking");

    const std::string info =
        "<root><flashVars>a=1</flashVars><cdnUrl>http://127.0.0.1:1/cdn/</cdnUrl>"
        "<asynUrl>http://127.0.0.1:1/n</asynUrl></root>";
    // A complete GameInfo reply with status 200 goes straight to the flow, together with the URL
    // the flow asked for.
    flow.OnRequestComplete(RequestKind::GameInfo, 200, true,
                           reinterpret_cast<const uint8_t*>(info.data()), info.size(), nullptr,
                           sent[0]);
    EXPECT_EQ(window.StatusText(), "Step 1/4");
    EXPECT_EQ(window.Progress().Pos(), 250);
    // Painting arrives through messages, so the screen is read only after pumping.
    Pump();
    RECT place{};
    ::GetWindowRect(window.Handle(), &place);
    // The tile a quarter in, the bar's background further on.
    EXPECT_EQ(ScreenPixel({place.left + 70, place.top + 92}), RGB(0xE8, 0xB8, 0x40));
    EXPECT_EQ(ScreenPixel({place.left + 300, place.top + 92}), RGB(0x0B, 0x0B, 0x04));

    // The system's close never ends the skinned window; its close button does.
    ::SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    // A WM_CLOSE alone leaves the skinned window running.
    EXPECT_FALSE(window.Ended());
    const RECT close = window.CloseButtonRect();
    // The button's centre in client coordinates, which is how mouse messages carry positions.
    const LPARAM at = MAKELPARAM((close.left + close.right) / 2, (close.top + close.bottom) / 2);
    ::SendMessageW(window.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(window.Handle(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(flow.GetState(), UpdateFlow::State::kClosed);
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(window.Result(), launcher::FrontEnd::kResultCancel);
}

TEST_F(WindowTest, UpdateWindowWithoutItsPictureIsAFramedWindowThatCloses) {
    // The third argument leaves update.png out of the packaged skin.
    ui_testing::PackagedLauncher skin({}, {{4, "http://127.0.0.1:1/"}}, {"update.png"});
    Load(skin);
    UpdateFlow flow(
        app, server, launcher::UpdateFlowSettings::From(app.GetConfig(), skin.folder(), "cmd.exe"),
        [](RequestKind, const std::string&, const std::filesystem::path&,
           std::shared_ptr<launcher::TransferProgress>) {},
        [] {});
    UpdateWindow window(app, flow);
    // Without its picture the window is not complete, and it falls back to a normal frame with a
    // caption.
    EXPECT_FALSE(window.IsComplete());
    EXPECT_NE(::GetWindowLongW(window.Handle(), GWL_STYLE) & WS_CAPTION, 0);
    ASSERT_TRUE(window.Show());
    ::SendMessageW(window.Handle(), WM_CLOSE, 0, 0);
    // Here WM_CLOSE does end the window, unlike the skinned one, and the flow never started.
    EXPECT_TRUE(window.Ended());
    EXPECT_EQ(flow.GetState(), UpdateFlow::State::kNotStarted);
}

TEST_F(WindowTest, LauncherWindowIsThePictureWithTransparentCorners) {
    ui_testing::PackagedLauncher skin{{{"logintexts", "Connecting"}, {"gameheader", "game="}},
                                      {{4, "http://127.0.0.1:1/", 40, 60, 300, 200}}};
    Load(skin);
    LauncherWindow window(app);
    ASSERT_NE(window.Handle(), nullptr);
    ASSERT_FALSE(window.Background().IsNull());
    RECT place{};
    ::GetWindowRect(window.Handle(), &place);
    HDC screen = ::GetDC(nullptr);
    // Sampled before Show, so it is what lies beneath the window's top-left corner.
    const COLORREF desktop = ::GetPixel(screen, place.left, place.top);
    ::ReleaseDC(nullptr, screen);
    ASSERT_TRUE(window.Show());
    Pump();
    EXPECT_EQ(place.right - place.left, window.Background().Width());
    EXPECT_EQ(place.bottom - place.top, window.Background().Height());
    EXPECT_NE(::GetWindowLongW(window.Handle(), GWL_EXSTYLE) & WS_EX_LAYERED, 0);

    // Where the picture is transparent the desktop shows; where it is opaque, the picture.
    const launcher::winui::Picture& picture = window.Background();
    POINT opaque{-1, -1};
    POINT clear{-1, -1};
    // Stops scanning rows once both points are found. Only rows below 100 can supply the opaque
    // point.
    for (int y = 0; y < picture.Height() && (opaque.x < 0 || clear.x < 0); ++y) {
        for (int x = 0; x < picture.Width(); ++x) {
            // Picture pixels hold alpha in the top byte, then red, green and blue; for example,
            // 0xFF112233 is opaque with red 0x11.
            const uint32_t alpha = picture.Pixel(x, y) >> 24;
            if (alpha == 255 && opaque.x < 0 && y > 100) {
                opaque = {x, y};
            } else if (alpha == 0 && clear.x < 0) {
                clear = {x, y};
            }
        }
    }
    ASSERT_GE(opaque.x, 0);
    ASSERT_GE(clear.x, 0);
    const uint32_t pixel = picture.Pixel(opaque.x, opaque.y);
    // RGB rebuilds the 0x00BBGGRR order from those bytes, so the value can be compared with the
    // screen.
    EXPECT_EQ(ScreenPixel({place.left + opaque.x, place.top + opaque.y}),
              RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF));
    ASSERT_EQ(clear.x, 0);  // the top-left corner
    ASSERT_EQ(clear.y, 0);
    // A fully transparent pixel shows exactly what was beneath it before Show.
    EXPECT_EQ(ScreenPixel({place.left, place.top}), desktop);

    // No runtime here: the web area's place tells so instead of staying empty.
    EXPECT_NE(window.UnavailableText().find("WebView2"), std::string::npos);
    EXPECT_FALSE(window.GameAddress());
}

// The picture moves the window: pressed outside the buttons and dragged, as a user does.
TEST_F(WindowTest, LauncherWindowIsDraggedByItsPicture) {
    ui_testing::PackagedLauncher skin{{{"gameheader", "game="}}, {{4, "http://127.0.0.1:1/"}}};
    Load(skin);
    LauncherWindow window(app);
    ASSERT_TRUE(window.Show());
    Pump();
    RECT before{};
    ::GetWindowRect(window.Handle(), &before);
    // An opaque point of the picture away from the buttons: its middle, low down.
    POINT grip{(before.left + before.right) / 2, before.top + (before.bottom - before.top) * 3 / 4};
    // -1 means no button lies under the point, so a press there belongs to the picture.
    ASSERT_EQ(window.Buttons().HitTest({grip.x - before.left, grip.y - before.top}), -1);
    ::SetCursorPos(grip.x, grip.y);
    Pump();
    // Pointer moves taken as they are sent, without the system's acceleration.
    int pointerSpeed[3] = {};
    ::SystemParametersInfoW(SPI_GETMOUSE, 0, pointerSpeed, 0);
    // Zero thresholds and zero speed turn acceleration off, so each relative move of 10,5 moves
    // the pointer exactly that far. Six moves give the 60,30 the wait below expects.
    int unaccelerated[3] = {0, 0, 0};
    ::SystemParametersInfoW(SPI_SETMOUSE, 0, unaccelerated, 0);
    auto send = [](DWORD flags, int dx = 0, int dy = 0) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        input.mi.dx = dx;
        input.mi.dy = dy;
        ::SendInput(1, &input, sizeof input);
    };
    send(MOUSEEVENTF_LEFTDOWN);
    // The system's move loop runs inside the press: the rest of the drag comes from elsewhere.
    std::thread hand([&] {
        // 80 ms between moves gives the move loop time to act on each one.
        for (int step = 0; step < 6; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
            send(MOUSEEVENTF_MOVE, 10, 5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        send(MOUSEEVENTF_LEFTUP);
    });
    RECT after{};
    // Polled while pumping, because the drag's own loop runs inside the dispatch of the press.
    const bool moved = PumpUntil([&] {
        ::GetWindowRect(window.Handle(), &after);
        return after.left - before.left == 60 && after.top - before.top == 30;
    });
    // Joined before the pointer settings are restored, so no move is sent after the restore.
    hand.join();
    ::SystemParametersInfoW(SPI_SETMOUSE, 0, pointerSpeed, 0);
    EXPECT_TRUE(moved) << "moved by " << after.left - before.left << "," << after.top - before.top;
    EXPECT_EQ(after.right - after.left, before.right - before.left);
}

TEST_F(WindowTest, LauncherWindowGoesToTheTrayAndComesBackOnAClick) {
    ui_testing::PackagedLauncher skin{{{"notityTitle", "Still here"}, {"gameheader", "game="}},
                                      {{4, "http://127.0.0.1:1/"}}};
    Load(skin);
    // With autorun set, Show puts the window in the tray instead of on screen.
    app.SetAutorun(true);
    LauncherWindow window(app);
    ASSERT_TRUE(window.Show());
    Pump();
    EXPECT_FALSE(::IsWindowVisible(window.Handle()));
    ASSERT_NE(window.Tray(), nullptr);
    EXPECT_TRUE(window.Tray()->IsShown());
    ::SendMessageW(window.Handle(), TrayIcon::kMessage, 1, WM_LBUTTONUP);
    EXPECT_TRUE(::IsWindowVisible(window.Handle()));
    EXPECT_FALSE(window.Tray()->IsShown());
    EXPECT_FALSE(app.IsAutorun());
}

class GameWindowTest : public WindowTest {
protected:
    void SetUp() override {
        Load(skin);
        window = std::make_unique<GameWindow>(app, 27001);
        ASSERT_NE(window->Handle(), nullptr);
        ASSERT_TRUE(window->Show());
        Pump();
    }

    // Negative x values place the three game buttons counting from the right edge. The minimum
    // size of 800 by 600 is what Restore and WM_GETMINMAXINFO report later.
    ui_testing::PackagedLauncher skin{
        {{"minGameWidth", "800"},
         {"minGameHeight", "600"},
         {"gameButtonCount", "3"},
         {"menuCount", "2"},
         {"edgeImage1", "2"},
         {"edgeImage2", "2"},
         {"edgeImage3", "2"},
         {"edgeImage4", "2"},
         {"edgeImage5", "2"},
         {"edgeImage6", "2"},
         {"edgeImage7", "2"},
         {"edgeImage8", "2"}},
        {{4, "http://127.0.0.1:1/"}},
        {},
        "[gamePic1]\nx=0\ny=0\nwidth=20\nheight=20\n[gamePic2]\nx=20\ny=0\nwidth=20\nheight=30\n"
        "[gamebutton1]\nx=-60\ny=4\ntype=5\nimage=1\n[gamebutton2]\nx=-90\ny=4\ntype=10\nimage=1\n"
        "[gamebutton3]\nx=-90\ny=4\ntype=6\nimage=1\n[menu1]\ntitle=Full screen\ntype=3\n"
        "[menu2]\ntitle=Version \ntype=4\n"};
    std::unique_ptr<GameWindow> window;
};

TEST_F(GameWindowTest, OpensMaximisedAndRestoresToItsFirstPlace) {
    const RECT work = launcher::winui::WorkAreaOf(window->Handle());
    RECT place{};
    ::GetWindowRect(window->Handle(), &place);
    EXPECT_TRUE(window->IsMaximized());
    EXPECT_EQ(place.left, work.left);
    EXPECT_EQ(place.right, work.right);
    EXPECT_EQ(place.bottom, work.bottom);
    // Maximised, the restore button shows and the maximise button does not.
    const auto& buttons = window->Buttons();
    const int restore = buttons.FindByType(GameWindow::kRestoreButton);
    const int maximize = buttons.FindByType(GameWindow::kMaximizeButton);
    ASSERT_GE(restore, 0);
    ASSERT_GE(maximize, 0);
    EXPECT_TRUE(buttons.At(restore).visible);
    EXPECT_FALSE(buttons.At(maximize).visible);

    // Restore returns the window to its first place, whose size is the skin's minimum of 800 by
    // 600.
    window->Restore();
    ::GetWindowRect(window->Handle(), &place);
    EXPECT_EQ(place.right - place.left, 800);
    EXPECT_EQ(place.bottom - place.top, 600);
    EXPECT_FALSE(buttons.At(restore).visible);
    EXPECT_TRUE(buttons.At(maximize).visible);
    // Buttons count from the right edge.
    const int close = buttons.FindByType(GameWindow::kCloseButton);
    EXPECT_EQ(buttons.At(close).rect.right - buttons.At(close).rect.left, 20);
    // The close button's left edge lies more than 40 pixels in from the right.
    EXPECT_LT(buttons.At(close).rect.left, 800 - 40);
}

TEST_F(GameWindowTest, TellsTheSystemItsFrameAreasAndMinimumSize) {
    window->Restore();
    RECT place{};
    ::GetWindowRect(window->Handle(), &place);
    struct Case {
        POINT point;
        LRESULT expected;
    };
    // Each point lies 1 to 5 pixels inside the restored frame, and WM_NCHITTEST names the area the
    // system treats it as.
    const Case cases[] = {
        {{place.left + 1, (place.top + place.bottom) / 2}, HTLEFT},
        {{place.right - 2, (place.top + place.bottom) / 2}, HTRIGHT},
        {{(place.left + place.right) / 2, place.bottom - 2}, HTBOTTOM},
        {{place.right - 2, place.bottom - 2}, HTBOTTOMRIGHT},
        {{(place.left + place.right) / 2, place.top + 5}, HTCAPTION},
        {{(place.left + place.right) / 2, (place.top + place.bottom) / 2}, HTCLIENT},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(::SendMessageW(window->Handle(), WM_NCHITTEST, 0,
                                 MAKELPARAM(test.point.x, test.point.y)),
                  test.expected)
            << test.point.x << "," << test.point.y;
    }
    MINMAXINFO limits{};
    ::SendMessageW(window->Handle(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    EXPECT_EQ(limits.ptMinTrackSize.x, 800);
    EXPECT_EQ(limits.ptMinTrackSize.y, 600);
}

TEST_F(GameWindowTest, FullScreenCoversTheMonitorAndComesBack) {
    window->ToggleFullScreen();
    EXPECT_TRUE(window->IsFullScreen());
    const RECT monitor = launcher::winui::MonitorRectOf(window->Handle());
    RECT place{};
    ::GetWindowRect(window->Handle(), &place);
    EXPECT_EQ(place.left, monitor.left);
    EXPECT_EQ(place.right, monitor.right);
    EXPECT_EQ(place.bottom, monitor.bottom);
    const RECT movie = window->MovieRect();
    EXPECT_EQ(movie.right - movie.left, monitor.right - monitor.left);
    // Near the top right, where the buttons sit when windowed, no button answers in full screen.
    EXPECT_EQ(window->Buttons().HitTest({place.right - 50, 10}), -1);
    // F8 toggles it.
    ::SendMessageW(window->Handle(), WM_KEYDOWN, VK_F8, 0);
    // F8 leaves full screen and returns to the maximised state the window opened in.
    EXPECT_FALSE(window->IsFullScreen());
    EXPECT_TRUE(window->IsMaximized());
}

TEST_F(GameWindowTest, AsksBeforeClosingAndStaysOnCancel) {
    const int before = MessageBoxes::Count();
    // The scripted answer keeps the question box from waiting for a user.
    MessageBoxes::SetNextAnswer(MessageBoxes::Answer::kCancel);
    ::SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(MessageBoxes::Count(), before + 1);
    EXPECT_FALSE(window->Ended());
    // Once the page handles keys, the close request is the page's.
    window->SetPageHandlesKeys();
    ::SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
    // The count is unchanged, so no box was shown the second time.
    EXPECT_EQ(MessageBoxes::Count(), before + 1);
    EXPECT_FALSE(window->Ended());
}

TEST_F(GameWindowTest, TrayIconAndBossKeyHideAndShowTheWindow) {
    window->HideToTray();
    EXPECT_TRUE(window->IsHiddenInTray());
    EXPECT_FALSE(::IsWindowVisible(window->Handle()));
    ASSERT_NE(window->Tray(), nullptr);
    EXPECT_TRUE(window->Tray()->IsShown());
    ::SendMessageW(window->Handle(), TrayIcon::kMessage, 1, WM_LBUTTONUP);
    EXPECT_FALSE(window->IsHiddenInTray());
    EXPECT_TRUE(::IsWindowVisible(window->Handle()));

    if (!window->HasBossKey()) {
        GTEST_SKIP() << "the Home key could not be registered";
    }
    // Wine delivers a hot key while one of its windows has the focus.
    ::SetForegroundWindow(window->Handle());
    // A Home press and release, sent as real input so the registered hot key fires.
    INPUT keys[2] = {};
    keys[0].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_HOME;
    keys[1] = keys[0];
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ::SendInput(2, keys, sizeof(INPUT));
    // The hot key arrives as a message, so it is only seen while pumping.
    EXPECT_TRUE(PumpUntil([&] { return window->IsHiddenInTray(); }));
}

TEST_F(GameWindowTest, SettingsMenuListsTheSkinsItems) {
    // The caller owns the returned menu and destroys it.
    HMENU menu = window->MakeSettingsMenu();
    // One item per skin menu, which is two here.
    EXPECT_EQ(::GetMenuItemCount(menu), static_cast<int>(app.GetConfig().menus.size()));
    ::DestroyMenu(menu);
    // No runtime here: the movie's place says what is missing.
    EXPECT_NE(window->UnavailableText().find("WebView2"), std::string::npos);
}

}  // namespace

namespace {

// A request to end the program from another thread (a launcher update is ready, the console
// closes) ends the running window even while one of its message boxes runs its own loop.
TEST_F(GameWindowTest, RequestQuitEndsTheWindowUnderAMessageBox) {
    launcher::winui::Win32FrontEnd frontEnd(app);
    const int before = MessageBoxes::Count();
    // The close question opens once the window's loop runs.
    frontEnd.Post([&] { ::PostMessageW(window->Handle(), WM_CLOSE, 0, 0); });
    // Waits up to about five seconds (500 rounds of 10 ms) for the close question's box to be
    // counted, then gives the box time to start its own loop.
    std::thread quitter([&] {
        for (int round = 0; round < 500 && MessageBoxes::Count() == before; ++round) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Let the box come up.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Called from this second thread, not from the thread running the window.
        frontEnd.RequestQuit();
    });
    // Runs the window's loop on this thread until it ends. The quit request must end it even while
    // the box's own loop runs.
    const int result = frontEnd.RunModal(*window);
    quitter.join();
    EXPECT_EQ(MessageBoxes::Count(), before + 1);
    EXPECT_EQ(result, launcher::FrontEnd::kResultCancel);
    EXPECT_TRUE(frontEnd.QuitRequested());
    // No window runs once a quit was asked.
    GameWindow next(app, 27001);
    // The quit request stays set, so RunModal returns Cancel at once without running the new
    // window.
    EXPECT_EQ(frontEnd.RunModal(next), launcher::FrontEnd::kResultCancel);
}

}  // namespace
