/*
 * Runs the skinned Win32 window that hosts the game's movie player. The constructor creates a
 * frameless popup, and SetUp loads the movie, cuts the edges and buttons from the sprite sheet,
 * maximises, then sends the movie its start parameters. Layout is recomputed from GameWindowLayout
 * and Mode, which is derived from the shared fullScreen and maximized flags. Maximize, Restore and
 * the full-screen pair keep restoreRect and beforeFullScreen so that each mode can be left again.
 * OnMessage routes hit tests, painting, mouse, keys, timers, the tray and the boss-key socket, and
 * page events reach the movie through SendPageEvent. winsock2.h must precede windows.h.
 */
#include <winsock2.h>

#include "ui/win32/GameWindow.h"

#include "app/Autorun.h"
#include "app/CacheRepair.h"
#include "app/DesktopIntegration.h"
#include "app/InvokeXml.h"
#include "app/LauncherApp.h"
#include "app/Skin.h"
#include "app/Text.h"
#include "platform/Clock.h"
#include "platform/GlobalHotKey.h"
#include "support/Log.h"
#include "ui/model/SkinButtonLook.h"
#include "ui/win32/MessageBoxes.h"
#include "ui/win32/MoviePlayer.h"
#include "ui/win32/TrayIcon.h"

namespace launcher::winui {
namespace {

using ui::game_window::kLogoEntry;
using ui::game_window::kStyleEntry;
// A private message that WSAAsyncSelect posts when the boss key's socket has presses to read.
constexpr UINT kBossKeyMessage = WM_APP + 41;
// Timer ids for button blinking and repair progress; both are killed in OnDestroy.
constexpr UINT_PTR kBlinkTimer = 2;
constexpr UINT_PTR kRepairTimer = 3;

using ui::game_window::kAutorunMenu;
using ui::game_window::kClearCacheMenu;
using ui::game_window::kFullScreenMenu;
using ui::game_window::kRelaunchMenu;
using ui::game_window::kRepairMenu;
using ui::game_window::kVersionMenu;

RECT ToRect(const LayoutRect& rect) {
    return RECT{rect.x, rect.y, rect.Right(), rect.Bottom()};
}

// Converts a RECT to origin and size: left 10 with right 110 gives width 100.
LayoutRect ToLayoutRect(const RECT& rect) {
    return LayoutRect{rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// Sprite numbers in the configuration count from one, so number 1 is gamePics[0]. Zero, negative
// numbers and numbers past the list give null, which callers treat as no picture.
const SpriteEntry* Sprite(const LauncherConfig& config, int number) {
    if (number < 1 || static_cast<size_t>(number) > config.gamePics.size()) {
        return nullptr;
    }
    return &config.gamePics[static_cast<size_t>(number) - 1];
}

// Copies as many sizes as both the edge list and the size table hold. Edges beyond the table are
// ignored, and slots without an edge keep the table's default.
EdgeSizes SizesOf(const std::vector<Picture>& edges) {
    EdgeSizes sizes;
    for (size_t i = 0; i < edges.size() && i < sizes.width.size(); ++i) {
        sizes.width[i] = edges[i].Width();
        sizes.height[i] = edges[i].Height();
    }
    return sizes;
}

// Maps the layout's frame areas to the system's sizing codes; anything without a case here gives
// HTCLIENT.
LRESULT HitCode(FrameArea area) {
    switch (area) {
        case FrameArea::kLeft:
            return HTLEFT;
        case FrameArea::kRight:
            return HTRIGHT;
        case FrameArea::kBottom:
            return HTBOTTOM;
        case FrameArea::kTopLeft:
            return HTTOPLEFT;
        case FrameArea::kTopRight:
            return HTTOPRIGHT;
        case FrameArea::kBottomLeft:
            return HTBOTTOMLEFT;
        case FrameArea::kBottomRight:
            return HTBOTTOMRIGHT;
        case FrameArea::kClient:
            break;
    }
    return HTCLIENT;
}

}  // namespace

// layout starts with no edge sizes and is replaced in SetUp once the edges are cut.
GameWindow::GameWindow(LauncherApp& app, int resourcePort)
    : app(app), resourcePort(resourcePort), layout(EdgeSizes{}) {
    const LauncherConfig& config = app.GetConfig();
    const RECT work = WorkAreaOf(nullptr);
    // A sizing frame for the system's resizing, taken away again by WM_NCCALCSIZE: the skin
    // draws the frame.
    Create(
        WS_EX_APPWINDOW,
        WS_POPUP | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_SYSMENU | WS_CLIPCHILDREN,
        Utf8ToWide(config.title + " V" + config.version), work);
    titleFont = MakeUiFont(true);
    noticeFont = MakeUiFont(false, 16);
    // The minimum track size is capped by the work area: a configured minimum width of 1200 on a
    // 1024-pixel-wide work area becomes 1024, so the window can still fit.
    minimumSize = SIZE{std::min<LONG>(config.minGameWidth, work.right - work.left),
                       std::min<LONG>(config.minGameHeight, work.bottom - work.top)};
    bridge =
        std::make_unique<ScriptBridge>(*this, ScriptBridgeSettings{config.from, config.ipEchoUrl});
    // SetUp needs a window handle. After a failed creation nothing is set up, and Show returns
    // false.
    if (Handle() != nullptr) {
        SetUp();
    }
}

GameWindow::~GameWindow() {
    // No answer of the bridge may reach the window from here on.
    bridge.reset();
    // The player and the tray icon go next; the GDI fonts made in the constructor are freed last.
    movie.reset();
    trayIcon.reset();
    ::DeleteObject(titleFont);
    ::DeleteObject(noticeFont);
}

// Timers belong to the handle, so they are killed while the handle is still valid.
void GameWindow::OnDestroy() {
    ::KillTimer(Handle(), kBlinkTimer);
    ::KillTimer(Handle(), kRepairTimer);
}

void GameWindow::SetUp() {
    const LauncherConfig& config = app.GetConfig();
    AssetArchive* archive = app.GetArchive();
    const Picture sheet =
        archive != nullptr ? Picture::FromArchive(*archive, kStyleEntry) : Picture();
    titleText = config.title;
    titleColor = SkinColor(static_cast<uint32_t>(config.titleColor));
    titlePosition = POINT{config.titlex, config.titley};
    autorunEnabled = ReadAutorunState();

    MoviePlayer::Handlers handlers;
    handlers.call = [this](const std::string& request) { bridge->OnPageCall(request); };
    // Keeps the player's unavailable message and repaints, so that Paint shows the message where
    // the movie would be.
    handlers.unavailable = [this](const std::string& text) {
        unavailableText = text;
        ::InvalidateRect(Handle(), nullptr, FALSE);
    };
    // A key counts as used only for F1 to F12 when OnFunctionKey accepts it; any other key is left
    // to the player.
    handlers.keyPressed = [this](UINT key, bool repeat) {
        return key >= VK_F1 && key <= VK_F12 &&
               OnFunctionKey(static_cast<int>(key - VK_F1), repeat);
    };
    movie = std::make_unique<MoviePlayer>(Handle(), archive, std::move(handlers));
    movie->SetSocketProxyPort(resourcePort);
    const std::filesystem::path movieFile = app.GetResourceDirectory() / config.swf;
    // A movie that cannot be read is logged but does not stop the set-up; the window still builds
    // its skin.
    if (!movie->LoadMovieFromFile(movieFile)) {
        ostlib::Log(ostlib::LogLevel::kError, "game window: the movie {} cannot be read",
                    movieFile);
    }

    // Without the sprite sheet there are no edges, buttons or logo, and layout keeps zero edge
    // sizes.
    if (sheet.IsNull()) {
        ostlib::Log(ostlib::LogLevel::kError, "game window: no sprite sheet {}", kStyleEntry);
    } else {
        for (int number : config.edgeImage) {
            const SpriteEntry* sprite = Sprite(config, number);
            // A missing sprite still takes its slot as a null picture, so each edge stays at the
            // index that the layout and Paint assign to it.
            edges.push_back(sprite != nullptr
                                ? sheet.Copy(sprite->x, sprite->y, sprite->width, sprite->height)
                                : Picture());
        }
        layout = GameWindowLayout(SizesOf(edges));
        MakeButtons(sheet);
        logo = archive != nullptr ? Picture::FromArchive(*archive, kLogoEntry) : Picture();
        logoPosition = POINT{config.logx, config.logy};
    }
    WatchBossKey();
    ::SetTimer(Handle(), kBlinkTimer, SkinButtons::kBlinkPeriodMs, nullptr);
    Maximize();
    // The start parameters go out last, after the movie was loaded and Maximize laid out its
    // bounds.
    movie->CallFunction(BuildInitGameParams(app.GetFlashVars()));
}

void GameWindow::MakeButtons(const Picture& sheet) {
    const LauncherConfig& config = app.GetConfig();
    for (size_t index = 0; index < config.gameButtons.size(); ++index) {
        const GameButtonEntry& entry = config.gameButtons[index];
        const SpriteEntry* sprite = Sprite(config, entry.image);
        if (sprite == nullptr) {
            continue;
        }
        // Each button sprite holds three states separated by the sprite's interval, taken below as
        // normal, pressed and hover.
        const std::array<LayoutRect, 3> states = ui::ButtonStateRects(
            LayoutRect{sprite->x, sprite->y, sprite->width, sprite->height}, sprite->interval);
        SkinButtons::Button button;
        auto cut = [&](const LayoutRect& rect) {
            return sheet.Copy(rect.x, rect.y, rect.width, rect.height);
        };
        button.normal = cut(states[0]);
        button.down = cut(states[1]);
        button.over = cut(states[2]);
        button.type = entry.type;
        // entryIndex keeps the configuration index, which differs from the button's own index once
        // an entry without a sprite has been skipped.
        button.entryIndex = static_cast<int>(index);
        if (entry.type == kLinkButton || entry.type == kPageLinkButtonType) {
            button.linkUrl = ui::SkinLinkUrl(entry.url);
        }
        button.tip = Utf8ToWide(entry.tips);
        // Hidden link buttons start invisible and blinking; ShowButton can reveal them later.
        if (entry.type == kHiddenLinkButtonType) {
            button.visible = false;
            button.blinking = true;
        }
        buttons.Add(std::move(button));
        // This RECT holds x, y, width and height, not left, top, right and bottom; LayOut reads it
        // in that order. It is pushed together with the button, so both lists share indexes.
        buttonSprites.push_back(RECT{entry.x, entry.y, sprite->width, sprite->height});
    }
}

bool GameWindow::Show() {
    if (Handle() == nullptr) {
        return false;
    }
    ::ShowWindow(Handle(), SW_SHOW);
    ::SetForegroundWindow(Handle());
    LayOut();
    return true;
}

// Full screen wins over the maximised flag. That flag is kept during full screen so that
// ExitFullScreen can return to it.
WindowMode GameWindow::Mode() const {
    if (fullScreen) {
        return WindowMode::kFullScreen;
    }
    return maximized ? WindowMode::kMaximized : WindowMode::kRestored;
}

std::string GameWindow::QuestionCaption() const {
    return ShortcutName(app.GetConfig(), app.GetLauncherPath());
}

// The client origin is 0,0, so right and bottom are the client width and height.
RECT GameWindow::MovieRect() const {
    RECT client{};
    ::GetClientRect(Handle(), &client);
    return ToRect(layout.MovieRect(client.right, client.bottom, Mode()));
}

void GameWindow::LayOut() {
    RECT client{};
    ::GetClientRect(Handle(), &client);
    for (int i = 0; i < buttons.Count(); ++i) {
        const RECT& sprite = buttonSprites[static_cast<size_t>(i)];
        buttons.At(i).rect = ToRect(layout.ButtonRect(client.right, sprite.left, sprite.top,
                                                      sprite.right, sprite.bottom, Mode()));
    }
    // movie is null until SetUp has made it.
    if (movie != nullptr) {
        movie->SetBounds(MovieRect());
    }
    ::InvalidateRect(Handle(), nullptr, FALSE);
}

void GameWindow::SetWindowRect(const RECT& rect) {
    ::SetWindowPos(Handle(), nullptr, rect.left, rect.top, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
    LayOut();
}

void GameWindow::Maximize() {
    RECT current{};
    ::GetWindowRect(Handle(), &current);
    // The current rect is kept for a later Restore only when the window is restored and a restore
    // rect is already known. Otherwise the first Restore computes one.
    if (restoreRectKnown && !maximized && !fullScreen) {
        restoreRect = current;
    }
    maximized = true;
    if (const int restore = buttons.FindByType(kRestoreButton); restore >= 0) {
        buttons.At(restore).visible = true;
    }
    if (const int maximize = buttons.FindByType(kMaximizeButton); maximize >= 0) {
        buttons.At(maximize).visible = false;
    }
    // In full screen only the flag and the buttons change. The screen-sized rect stays until
    // ExitFullScreen, which calls Maximize again.
    if (!fullScreen) {
        SetWindowRect(WorkAreaOf(Handle()));
    }
    LayOut();
}

void GameWindow::Restore() {
    maximized = false;
    // The first restore rect comes from the work area's size and the configured minimum sizes,
    // then is shifted into screen coordinates: a work area starting at x 1920 with first.x of 100
    // gives a left edge of 2020.
    if (!restoreRectKnown) {
        const LauncherConfig& config = app.GetConfig();
        const RECT work = WorkAreaOf(Handle());
        const LayoutRect first =
            ui::FirstRestoreRect(work.right - work.left, work.bottom - work.top,
                                 config.minGameWidth, config.minGameHeight);
        restoreRect = RECT{work.left + first.x, work.top + first.y, work.left + first.Right(),
                           work.top + first.Bottom()};
        restoreRectKnown = true;
    }
    if (const int restore = buttons.FindByType(kRestoreButton); restore >= 0) {
        buttons.At(restore).visible = false;
    }
    if (const int maximize = buttons.FindByType(kMaximizeButton); maximize >= 0) {
        buttons.At(maximize).visible = true;
    }
    if (!fullScreen) {
        SetWindowRect(restoreRect);
    }
    LayOut();
}

void GameWindow::EnterFullScreen() {
    if (fullScreen) {
        return;
    }
    ::GetWindowRect(Handle(), &beforeFullScreen);
    if (!maximized) {
        restoreRect = beforeFullScreen;
    }
    fullScreen = true;
    for (int i = 0; i < buttons.Count(); ++i) {
        buttons.At(i).visible = false;
    }
    ::SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Uses the monitor rect rather than the work area, so the window also covers the taskbar; the
    // topmost placement just before keeps it in front.
    SetWindowRect(MonitorRectOf(Handle()));
}

void GameWindow::ExitFullScreen() {
    if (!fullScreen) {
        return;
    }
    fullScreen = false;
    // Every button is shown here. The Maximize or Restore that follows hides whichever of the
    // restore and maximise pair does not apply.
    for (int i = 0; i < buttons.Count(); ++i) {
        buttons.At(i).visible = true;
    }
    ::SetWindowPos(Handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowRect(beforeFullScreen);
    if (maximized) {
        Maximize();
    } else {
        Restore();
    }
}

void GameWindow::ToggleFullScreen() {
    if (fullScreen) {
        ExitFullScreen();
    } else {
        EnterFullScreen();
    }
}

void GameWindow::Minimize() {
    minimized = true;
    ::ShowWindow(Handle(), SW_MINIMIZE);
}

void GameWindow::ConfirmClose() {
    if (closing) {
        return;
    }
    // When the page handles keys, it decides on closing itself: it only gets a close request
    // event, and no question is asked here.
    if (pageHandlesKeys) {
        SendPageEvent(BuildCloseRequestEvent());
        return;
    }
    if (MessageBoxes::AskOkCancel(Handle(), app.GetConfig().closeMsg, QuestionCaption())) {
        // The movie is stopped before the launcher is started again and the window ends.
        if (movie != nullptr && movie->IsPlaying()) {
            movie->Stop();
        }
        RelaunchLauncher();
        CloseGameWindow();
    }
}

void GameWindow::CloseGameWindow() {
    // closing is set first, so that later close requests from WM_CLOSE or the tray are ignored by
    // ConfirmClose.
    closing = true;
    End(FrontEnd::kResultOk);
}

void GameWindow::RelaunchLauncher() {
    app.StartLauncherAgain();
}

void GameWindow::SetButtonLinkUrl(int buttonType, const std::string& url) {
    if (const int index = buttons.FindByType(buttonType); index >= 0) {
        buttons.At(index).linkUrl = ui::SkinLinkUrl(url);
    }
}

void GameWindow::ShowButton(int buttonType) {
    if (const int index = buttons.FindByType(buttonType); index >= 0) {
        buttons.At(index).visible = true;
        ::InvalidateRect(Handle(), nullptr, FALSE);
    }
}

// LayOut also repaints, so the new title shows at once.
void GameWindow::SetTitleText(const std::string& text) {
    titleText = text;
    LayOut();
}

void GameWindow::StartTaskbarFlashing() {
    flashing = true;
    // Until the window comes to the front again.
    FLASHWINFO flash{sizeof flash, Handle(), FLASHW_TRAY | FLASHW_TIMERNOFG, 0, 1000};
    ::FlashWindowEx(&flash);
}

void GameWindow::PostPageCall(std::string call) {
    // The call runs later through deferred rather than inside the current caller; the string is
    // moved into the task.
    deferred.Post([this, call = std::move(call)] { SendPageEvent(call); });
}

void GameWindow::SendPageEvent(const std::string& call) {
    if (movie != nullptr) {
        movie->CallFunction(call);
    }
}

void GameWindow::OnButtonClicked(int index) {
    // Any button with a URL opens it before its type's own action runs; link buttons have no case
    // of their own.
    const SkinButtons::Button& button = buttons.At(index);
    if (!button.linkUrl.empty()) {
        OpenInBrowser(button.linkUrl);
    }
    switch (button.type) {
        case kCloseButton:
            ConfirmClose();
            break;
        case kMaximizeButton:
            Maximize();
            break;
        case kMinimizeButton:
            Minimize();
            break;
        case kTrayButton:
            HideToTray();
            break;
        case kRestoreButton:
            Restore();
            break;
        case kSettingsButton: {
            HMENU menu = MakeSettingsMenu();
            RECT rect = button.rect;
            POINT at{rect.left, rect.bottom + 1};
            ::ClientToScreen(Handle(), &at);
            const int chosen = ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y, 0,
                                                Handle(), nullptr);
            ::DestroyMenu(menu);
            // TPM_RETURNCMD makes TrackPopupMenu return the chosen id, or 0 when the menu is
            // dismissed. Ids are kMenuCommandBase plus the menu type, so type 2 comes back as
            // kMenuCommandBase + 2, and a dismissal never passes this test.
            if (chosen > kMenuCommandBase) {
                OnMenuCommand(chosen - kMenuCommandBase);
            }
            break;
        }
        default:
            break;
    }
}

HMENU GameWindow::MakeSettingsMenu() const {
    const LauncherConfig& config = app.GetConfig();
    HMENU menu = ::CreatePopupMenu();
    for (const MenuEntry& entry : config.menus) {
        std::string text = entry.title;
        if (entry.type == kVersionMenu) {
            text += config.version;
        }
        UINT flags = MF_STRING;
        // A running repair shows its progress after its title and is grayed, so it cannot be
        // chosen again.
        if (entry.type == kRepairMenu && repair != nullptr) {
            text += " (" + repair->Progress().Text() + ")";
            flags |= MF_GRAYED;
        }
        if (entry.type == kAutorunMenu && autorunEnabled) {
            flags |= MF_CHECKED;
        }
        ::AppendMenuW(menu, flags, static_cast<UINT_PTR>(kMenuCommandBase + entry.type),
                      Utf8ToWide(text).c_str());
    }
    return menu;
}

void GameWindow::OnMenuCommand(int menuType) {
    switch (menuType) {
        case kRelaunchMenu:
            ConfirmRelaunch();
            break;
        case kClearCacheMenu:
            ClearBrowserCache();
            break;
        case kFullScreenMenu:
            ToggleFullScreen();
            break;
        case kAutorunMenu:
            ToggleAutorun();
            break;
        case kRepairMenu:
            RepairCache();
            break;
        default:
            break;
    }
}

void GameWindow::ConfirmRelaunch() {
    if (MessageBoxes::AskOkCancel(Handle(), app.GetConfig().closeMsg, QuestionCaption())) {
        RelaunchLauncher();
        CloseGameWindow();
    }
}

void GameWindow::ClearBrowserCache() {
    const LauncherConfig& config = app.GetConfig();
    if (MessageBoxes::AskOkCancel(Handle(), config.clearFlashMsg, config.clearFlashTitle) &&
        movie != nullptr) {
        movie->ClearCache();
    }
}

void GameWindow::RepairCache() {
    // Only one repair runs at a time, and only after the question is answered with OK.
    if (repair != nullptr ||
        !MessageBoxes::AskOkCancel(Handle(), CacheRepair::kQuestion, QuestionCaption())) {
        return;
    }
    repair = std::make_unique<CacheRepair>(CacheRepair::SettingsOf(app));
    repair->Start({});
    // The title is saved so that OnRepairTimer can restore it after showing progress in it. The
    // timer then polls the repair every kShowEveryMs.
    wchar_t text[256] = {};
    ::GetWindowTextW(Handle(), text, static_cast<int>(std::size(text)));
    textBeforeRepair = text;
    ::SetTimer(Handle(), kRepairTimer, CacheRepair::kShowEveryMs, nullptr);
}

void GameWindow::OnRepairTimer() {
    if (repair == nullptr) {
        ::KillTimer(Handle(), kRepairTimer);
        return;
    }
    // Each tick puts the progress in the tray tip and the title. Once the repair is done, the
    // timer stops, the repair object is released, the title is restored and the summary is shown.
    const CacheRepairProgress now = repair->Progress();
    if (trayIcon) {
        trayIcon->SetTip(now.Done() ? app.GetConfig().notityTitle : now.Text());
    }
    if (!now.Done()) {
        ::SetWindowTextW(Handle(), Utf8ToWide(now.Text()).c_str());
        return;
    }
    ::KillTimer(Handle(), kRepairTimer);
    repair.reset();
    ::SetWindowTextW(Handle(), textBeforeRepair.c_str());
    MessageBoxes::Show(Handle(), now.Summary(), QuestionCaption());
}

void GameWindow::ToggleAutorun() {
    // The autorun helper returns the new state, which is kept for the settings menu's check mark.
    autorunEnabled = launcher::ToggleAutorun(autorunEnabled,
                                             ShortcutName(app.GetConfig(), app.GetLauncherPath()));
}

void GameWindow::HideToTray() {
    const LauncherConfig& config = app.GetConfig();
    // The tray icon is made once, on the first hide, with the logo and the close title; later
    // hides reuse it.
    if (!trayIcon) {
        trayIcon = std::make_unique<TrayIcon>(Handle(), logo, config.notifyCloseTitle);
    }
    trayIcon->SetTip(config.notityTitle);
    trayIcon->Show();
    ::ShowWindow(Handle(), SW_HIDE);
    hiddenInTray = true;
}

void GameWindow::ShowFromTray() {
    hiddenInTray = false;
    ::ShowWindow(Handle(), SW_SHOW);
    ::SetForegroundWindow(Handle());
}

void GameWindow::ToggleHidden() {
    if (hiddenInTray) {
        ShowFromTray();
    } else {
        HideToTray();
    }
}

void GameWindow::WatchBossKey() {
    std::string whyNot;
    // A missing boss key is logged at info level only; the window works without it.
    bossKey = platform::GlobalHotKey::GrabHomeKey(&whyNot);
    if (!bossKey) {
        ostlib::Log(ostlib::LogLevel::kInfo, "game window: no boss key: {}", whyNot);
        return;
    }
    // The key's socket tells this window when presses are waiting.
    ::WSAAsyncSelect(static_cast<SOCKET>(bossKey->EventFd()), Handle(), kBossKeyMessage, FD_READ);
}

bool GameWindow::OnFunctionKey(int key, bool repeat) {
    // key is counted from F1, so F8 is 7. F8 toggles full screen on its first press only, but is
    // reported as handled even for auto-repeats. Other keys reach the page only when the page
    // handles keys and functionKeys accepts the press at the current time.
    if (key == VK_F8 - VK_F1) {
        if (!repeat) {
            ToggleFullScreen();
        }
        return true;
    }
    if (!pageHandlesKeys || !functionKeys.Press(platform::MillisecondCounter())) {
        return false;
    }
    SendPageEvent(BuildFunctionKeyEvent(key));
    return true;
}

LRESULT GameWindow::HitTest(POINT screen) const {
    RECT window{};
    ::GetWindowRect(Handle(), &window);
    const FrameArea area = layout.HitTest(ToLayoutRect(window), screen.x, screen.y, Mode());
    // Frame edges and corners take precedence over the buttons and the caption band.
    if (area != FrameArea::kClient) {
        return HitCode(area);
    }
    POINT client = screen;
    ::ScreenToClient(Handle(), &client);
    // The caption band counts only outside full screen and not over a button, so buttons inside
    // the band stay clickable.
    if (Mode() != WindowMode::kFullScreen && buttons.HitTest(client) < 0 &&
        layout.InCaptionBand(screen.y, window.top)) {
        // The caption band moves the window (restored) and toggles maximised on double clicks.
        return HTCAPTION;
    }
    return HTCLIENT;
}

void GameWindow::Paint(HDC dc) {
    RECT client{};
    ::GetClientRect(Handle(), &client);
    ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    // Full screen draws only the black fill and any notice; the edges, title, buttons and logo are
    // skipped.
    if (!fullScreen) {
        const std::array<LayoutRect, 8> rects =
            layout.EdgeRects(client.right, client.bottom, Mode());
        for (size_t i = 0; i < edges.size() && i < rects.size(); ++i) {
            // Null edges and empty rects are skipped; they come from missing sprites and from the
            // sizes the layout gives each mode.
            if (!edges[i].IsNull() && rects[i].width > 0 && rects[i].height > 0) {
                edges[i].Draw(dc, rects[i].x, rects[i].y, rects[i].width, rects[i].height);
            }
        }
        ::SetBkMode(dc, TRANSPARENT);
        ::SelectObject(dc, titleFont);
        ::SetTextColor(dc, titleColor);
        RECT title{titlePosition.x, titlePosition.y, client.right, client.bottom};
        const std::wstring text = Utf8ToWide(titleText);
        ::DrawTextW(dc, text.c_str(), -1, &title, DT_LEFT | DT_TOP | DT_NOPREFIX | DT_NOCLIP);
        buttons.Draw(dc);
        logo.Draw(dc, logoPosition.x, logoPosition.y);
    }
    // The notice box is the movie rect shrunk by 24 pixels on each side: an 800 by 600 rect leaves
    // 752 by 552 for the centred, wrapped text.
    if (!unavailableText.empty()) {
        // No player: what the player needs, where the movie would be.
        RECT area = MovieRect();
        ::InflateRect(&area, -24, -24);
        ::SetBkMode(dc, TRANSPARENT);
        ::SelectObject(dc, noticeFont);
        ::SetTextColor(dc, RGB(230, 230, 230));
        const std::wstring text = Utf8ToWide(unavailableText);
        ::DrawTextW(dc, text.c_str(), -1, &area, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
    }
}

LRESULT GameWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCALCSIZE:
            // The whole window is client area (whichever form the question takes): the skin
            // draws the frame.
            return 0;
        case WM_NCACTIVATE:
            // No frame of the system's is ever drawn.
            return TRUE;
        case WM_NCHITTEST:
            return HitTest(MousePoint(lParam));
        case WM_NCLBUTTONDBLCLK:
            // A double click on the caption toggles between maximised and restored, but not in
            // full screen.
            if (wParam == HTCAPTION && !fullScreen) {
                if (maximized) {
                    Restore();
                } else {
                    Maximize();
                }
                return 0;
            }
            break;
        case WM_NCLBUTTONDOWN:
            // Maximised, the caption band does not move the window.
            if (wParam == HTCAPTION && maximized) {
                return 0;
            }
            break;
        case WM_GETMINMAXINFO: {
            // Only the minimum size is set; the maximum keeps the system's values.
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize = POINT{minimumSize.cx, minimumSize.cy};
            return 0;
        }
        case WM_SIZE:
            // Coming back from minimised also ends tray hiding and taskbar flashing, since the
            // window is showing again.
            if (wParam == SIZE_MINIMIZED) {
                minimized = true;
            } else if (minimized) {
                // Restored from the taskbar.
                minimized = false;
                hiddenInTray = false;
                flashing = false;
            }
            LayOut();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE) {
                flashing = false;
            }
            break;
        case WM_ERASEBKGND:
            // Paint fills the whole client area through a buffer, so background erasing is skipped
            // to avoid a flash.
            return 1;
        case WM_PAINT:
            PaintBuffered([this](HDC dc) { Paint(dc); });
            return 0;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            // Button tracking returns whether to repaint and which button, if any, was clicked;
            // the click acts after the repaint is requested.
            const SkinButtons::Mouse mouse = buttons.OnMouse(Handle(), message, lParam);
            if (mouse.redraw) {
                ::InvalidateRect(Handle(), nullptr, FALSE);
            }
            if (mouse.clicked >= 0) {
                OnButtonClicked(mouse.clicked);
            }
            return 0;
        }
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP: {
            // The page hears of right clicks on the window.
            POINT screen = MousePoint(lParam);
            ::ClientToScreen(Handle(), &screen);
            // These messages carry client coordinates, which are turned into screen ones for the
            // page. No event is sent when the builder returns nothing.
            if (const std::optional<std::string> call =
                    BuildRightButtonEvent(message == WM_RBUTTONDOWN, screen.x, screen.y)) {
                SendPageEvent(*call);
            }
            return 0;
        }
        case WM_KEYDOWN:
            // Bit 30 of lParam is the key's previous state, which is set for auto-repeats.
            if (wParam >= VK_F1 && wParam <= VK_F12 &&
                OnFunctionKey(static_cast<int>(wParam - VK_F1), (lParam & (1 << 30)) != 0)) {
                return 0;
            }
            break;
        case WM_KEYUP:
            // Any key release resets the function-key state, not only a release of F1 to F12.
            functionKeys.Release();
            break;
        case WM_SYSKEYDOWN:
            // F10 arrives as a system key.
            if (wParam == VK_F10 && OnFunctionKey(VK_F10 - VK_F1, (lParam & (1 << 30)) != 0)) {
                return 0;
            }
            break;
        case WM_TIMER:
            if (wParam == kBlinkTimer && buttons.Blink()) {
                ::InvalidateRect(Handle(), nullptr, FALSE);
            }
            // Both timers share WM_TIMER and are told apart by their id.
            if (wParam == kRepairTimer) {
                OnRepairTimer();
            }
            return 0;
        case WM_CLOSE:
            // The system's close (Alt+F4, the taskbar): the same question as the close button.
            ConfirmClose();
            return 0;
        case TrayIcon::kMessage:
            if (trayIcon) {
                switch (trayIcon->OnMessage(lParam)) {
                    case TrayIcon::Action::kClicked:
                        ToggleHidden();
                        break;
                    case TrayIcon::Action::kCloseRequested:
                        ConfirmClose();
                        break;
                    case TrayIcon::Action::kNone:
                        break;
                }
            }
            return 0;
        case kBossKeyMessage:
            if (bossKey) {
                // Each waiting press toggles once, so two presses read together hide the window
                // and show it again.
                const int presses = bossKey->TakePresses();
                for (int i = 0; i < presses; ++i) {
                    ToggleHidden();
                }
            }
            return 0;
        default:
            break;
    }
    // Every message not handled above goes to the base window's processing.
    return Window::OnMessage(message, wParam, lParam);
}

}  // namespace launcher::winui
