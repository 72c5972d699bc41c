/*
 * Shows the update window and drives the update flow on its thread. When every skin picture loads,
 * the window is a layered popup of the picture's size with kColorKey keyed out. Otherwise it is a
 * framed window of a fallback size. Either way it is centred in the work area. Show posts WM_APP,
 * whose handler starts the flow, its change callback and its timer. Each change moves the progress
 * bar, repaints, and ends the window with OK or Cancel when the flow finishes or closes.
 */
#include "ui/win32/UpdateWindow.h"

#include "app/LauncherApp.h"
#include "app/Skin.h"
#include "app/Text.h"
#include "app/UpdateFlow.h"
#include "ui/model/SkinWindows.h"

namespace launcher::winui {
namespace {

using namespace ui::update_window;

constexpr SIZE kFallbackSize{kFallbackWidth, kFallbackHeight};
constexpr UINT_PTR kFlowTimer = 1;

// Records past the end of gamePics read as a default SpriteEntry instead of indexing out of range.
SpriteEntry Sprite(const LauncherConfig& config, size_t index) {
    return index < config.gamePics.size() ? config.gamePics[index] : SpriteEntry{};
}

}  // namespace

UpdateWindow::UpdateWindow(LauncherApp& app, UpdateFlow& flow) : app(app), flow(flow) {
    const LauncherConfig& config = app.GetConfig();
    complete = LoadPictures();
    const int width = complete ? picture.Width() : kFallbackSize.cx;
    const int height = complete ? picture.Height() : kFallbackSize.cy;
    const RECT work = WorkAreaOf(nullptr);
    // Centred, but clamped to the work area's corner when larger: a 600-wide window in a 500-wide
    // work area at 0 gets left 0, not -50.
    RECT rect{work.left + std::max<int>(0, (work.right - work.left - width) / 2),
              work.top + std::max<int>(0, (work.bottom - work.top - height) / 2), 0, 0};
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    const std::wstring title = Utf8ToWide(config.title + " V" + config.version);
    if (complete) {
        Create(WS_EX_LAYERED | WS_EX_APPWINDOW, WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU, title,
               rect);
        ::SetLayeredWindowAttributes(Handle(), kColorKey, 0, LWA_COLORKEY);
    } else {
        // An ordinary window that can be closed, since the close button is missing.
        Create(0, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, title, rect);
    }
    statusFont = MakeUiFont(true);
    percentFont = MakeUiFont(false);
    // Set up before any flow change, so PaintProgress reads a valid range from the first paint.
    progress.SetRange(0, UpdateFlow::kProgressRange);
    progress.SetStep(UpdateFlow::kProgressStep);
    progress.SetPos(0);
}

UpdateWindow::~UpdateWindow() {
    if (Handle() != nullptr) {
        ::KillTimer(Handle(), kFlowTimer);
    }
    // Only a started window registered the callback; clearing it stops the flow from calling this
    // destroyed window.
    if (started) {
        flow.SetChangeCallback({});
    }
    ::DeleteObject(statusFont);
    ::DeleteObject(percentFont);
}

bool UpdateWindow::LoadPictures() {
    AssetArchive* archive = app.GetArchive();
    // Without an archive there are no pictures, so the framed fallback is used.
    if (archive == nullptr) {
        return false;
    }
    picture = Picture::FromArchive(*archive, kPictureEntry);
    const Picture style = Picture::FromArchive(*archive, kStyleEntry);
    if (picture.IsNull() || style.IsNull()) {
        return false;
    }
    const LauncherConfig& config = app.GetConfig();
    const SpriteEntry bar = Sprite(config, kBarRecord);
    const SpriteEntry tile = Sprite(config, kTileRecord);
    barRect = RECT{bar.x, bar.y, bar.width, bar.height};
    barTile = style.Copy(tile.x, tile.y, tile.width, tile.height);

    const SpriteEntry close = Sprite(config, kCloseRecord);
    // The close button's pictures are named by the record's count: a count of 7 gives
    // "config/7_n.png" and "config/7_d.png".
    const std::string number = std::to_string(close.count);
    SkinButtons::Button button;
    button.normal = Picture::FromArchive(*archive, "config/" + number + "_n.png");
    button.down = Picture::FromArchive(*archive, "config/" + number + "_d.png");
    if (button.normal.IsNull() || button.down.IsNull()) {
        return false;
    }
    // Sized by the normal picture; with no over picture, hovering keeps the normal one.
    button.rect =
        RECT{close.x, close.y, close.x + button.normal.Width(), close.y + button.normal.Height()};
    // Being added first makes it button 0, which OnMessage treats as close and CloseButtonRect
    // answers.
    buttons.Add(std::move(button));
    // Drawn over white, the window's key colour: what the picture leaves transparent is keyed.
    picture = picture.OnColor(kColorKey);
    return true;
}

RECT UpdateWindow::CloseButtonRect() const {
    return buttons.Count() > 0 ? buttons.At(0).rect : RECT{};
}

bool UpdateWindow::Show() {
    // When the window does not show, WM_APP is never posted and the flow never starts.
    if (!Window::Show()) {
        return false;
    }
    if (complete) {
        // The flow starts once the window is on screen, so that its messages have an owner.
        ::PostMessageW(Handle(), WM_APP, 0, 0);
    }
    return true;
}

void UpdateWindow::StartFlow() {
    // Guards against a second WM_APP starting the flow again.
    if (started) {
        return;
    }
    started = true;
    // Hooked before Start so that changes made during Start already reach the window.
    flow.SetChangeCallback([this] { OnFlowChanged(); });
    flow.Start();
    if (flow.IsWindowOpen()) {
        ::SetTimer(Handle(), kFlowTimer, UpdateFlow::kTimerPeriodMs, nullptr);
    }
    // Called directly so that a flow that finished or stopped inside Start still ends or stops the
    // window.
    OnFlowChanged();
}

void UpdateWindow::OnFlowChanged() {
    progress.SetPos(flow.Progress());
    ::InvalidateRect(Handle(), nullptr, FALSE);
    switch (flow.GetState()) {
        case UpdateFlow::State::kFinished:
            ::KillTimer(Handle(), kFlowTimer);
            End(FrontEnd::kResultOk);
            break;
        case UpdateFlow::State::kClosed:
            ::KillTimer(Handle(), kFlowTimer);
            End(FrontEnd::kResultCancel);
            break;
        // Stopped keeps the window open with its last status; only the timer ends.
        case UpdateFlow::State::kStopped:
            ::KillTimer(Handle(), kFlowTimer);
            break;
        case UpdateFlow::State::kNotStarted:
        case UpdateFlow::State::kRunning:
            break;
    }
}

std::string UpdateWindow::StatusText() const {
    if (!started) {
        // Before the flow starts, the first tip message of the configuration is shown.
        return app.GetConfig().tipmsg[0];
    }
    return flow.StatusText();
}

void UpdateWindow::PaintProgress(HDC dc) {
    HBRUSH background = ::CreateSolidBrush(SkinColor(kBarBackground));
    ::FillRect(dc, &barRect, background);
    ::DeleteObject(background);
    // One pixel inside the bar's rectangle.
    RECT filled{barRect.left + 1, barRect.top + 1, barRect.right - 1, barRect.bottom - 1};
    // Only part of the inner width is tiled: ProgressRange's share for the current position.
    filled.right = filled.left + progress.FilledExtent(filled.right - filled.left);
    if (filled.right > filled.left) {
        barTile.Tile(dc, filled);
    }
    ::SelectObject(dc, percentFont);
    ::SetTextColor(dc, SkinColor(kPercentColor));
    const std::wstring percent = std::to_wstring(progress.Percent()) + L"%";
    RECT text = barRect;
    ::DrawTextW(dc, percent.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void UpdateWindow::Paint(HDC dc) {
    RECT client;
    ::GetClientRect(Handle(), &client);
    ::SetBkMode(dc, TRANSPARENT);
    // The fallback has no skin, so it paints the system face colour under the status text.
    if (!complete) {
        ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
    } else {
        picture.Draw(dc, 0, 0);
        PaintProgress(dc);
        buttons.Draw(dc);
    }
    ::SelectObject(dc, statusFont);
    ::SetTextColor(dc, SkinColor(kStatusColor));
    // One line between the margins: a running download's figures at its right end, the status
    // before them, cut with an ellipsis where it would not fit.
    RECT line{kStatusPosition.x, kStatusPosition.y, client.right - kStatusPosition.x,
              client.bottom};
    if (!complete) {
        line = RECT{12, 12, client.right - 12, client.bottom};
    }
    const std::wstring download = started ? Utf8ToWide(flow.DownloadText()) : std::wstring();
    if (!download.empty()) {
        RECT measured = line;
        ::DrawTextW(dc, download.c_str(), -1, &measured, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        ::DrawTextW(dc, download.c_str(), -1, &line,
                    DT_RIGHT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
        // The status line narrows by the figures' width plus the gap, so its ellipsis comes before
        // them.
        line.right -= (measured.right - measured.left) + ui::update_window::kStatusGap;
    }
    const std::wstring status = Utf8ToWide(StatusText());
    ::DrawTextW(dc, status.c_str(), -1, &line,
                DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
}

LRESULT UpdateWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_APP:
            StartFlow();
            return 0;
        case WM_TIMER:
            if (wParam == kFlowTimer) {
                flow.OnTimer();
            }
            return 0;
        case WM_ERASEBKGND:
            // Answers 1 so that nothing is erased, since Paint covers the whole client area.
            return 1;
        case WM_PAINT:
            PaintBuffered([this](HDC dc) { Paint(dc); });
            return 0;
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            const SkinButtons::Mouse mouse = buttons.OnMouse(Handle(), message, lParam);
            if (mouse.redraw) {
                ::InvalidateRect(Handle(), nullptr, FALSE);
            }
            // Only the skinned window is moved this way; the fallback one has a caption.
            if (mouse.pressedOutside && complete) {
                // The picture moves the window.
                StartMove();
            }
            // Button 0 is the close button.
            if (mouse.clicked == 0) {
                flow.CloseAndRestart();
            }
            return 0;
        }
        case WM_CLOSE:
            // The framed fallback window closes as cancelled; the skinned one only through its
            // button.
            if (!complete) {
                // The skinned window ignores WM_CLOSE, for example Alt+F4, and closes only through
                // its button.
                End(FrontEnd::kResultCancel);
            }
            return 0;
        default:
            return Window::OnMessage(message, wParam, lParam);
    }
}

}  // namespace launcher::winui
