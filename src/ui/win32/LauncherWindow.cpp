/*
 * Shows the launcher: a layered popup sized to the skin's background picture and centred in the
 * work area, carrying skin link buttons and web areas whose views live in owned popup windows kept
 * over it. The constructor decodes the background, creates the window and walks the configured
 * links, making a button or a web area for each. Only the first web area reports its navigations,
 * which the watcher turns into reactions that React applies: a retry timer, showing or hiding the
 * areas, or ending the front end once a game address is found. Web view events are posted through
 * `deferred` rather than handled inside the view's callbacks. Redraw composes the whole picture
 * and pushes it with UpdateLayeredWindow, while the hosts follow the window through moves,
 * minimising and the tray.
 */
#include "ui/win32/LauncherWindow.h"

#include "app/DesktopIntegration.h"
#include "app/LauncherApp.h"
#include "app/Skin.h"
#include "app/Text.h"
#include "support/Log.h"
#include "ui/model/SkinButtonLook.h"
#include "ui/model/SkinWindows.h"
#include "ui/win32/MessageBoxes.h"
#include "ui/win32/MoviePlayer.h"
#include "ui/win32/TrayIcon.h"
#include "ui/win32/web/WebView.h"

namespace launcher::winui {
namespace {

// Link types from the configuration; a button's type is kLinkButtonBase plus one of these, and
// OnButtonClicked subtracts the base again. The constructor skips links of any other type.
enum LinkType { kOpenLink = 1, kMinimize = 2, kClose = 3, kWebArea = 4 };

// "logintexts" is drawn bold in a cell this many pixels high.
constexpr int kLoginTextHeight = 48;
// Asks for the first web area's page again after it failed to load.
constexpr UINT_PTR kFirstPageTimer = 1;

// Archive entry of a link button's picture, e.g. number 2 and state "n" give "config/2_n.png".
std::string EntryName(int number, const char* state) {
    return "config/" + std::to_string(number) + "_" + state + ".png";
}

// The owned window a web area's view lives in, kept over the launcher window.
class WebAreaHost final : public Window {
public:
    // A tool window stays off the taskbar and never takes activation from the launcher, and being
    // owned keeps it above its owner. Returns whether Create succeeded.
    bool Make(HWND owner, const RECT& screenRect) {
        return Create(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, WS_POPUP | WS_CLIPCHILDREN, L"",
                      screenRect, owner);
    }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Paints the host white until the view covers it.
        if (message == WM_ERASEBKGND) {
            RECT client{};
            ::GetClientRect(Handle(), &client);
            ::FillRect(reinterpret_cast<HDC>(wParam), &client,
                       static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
            return 1;
        }
        return Window::OnMessage(message, wParam, lParam);
    }
};

}  // namespace

struct LauncherWindow::WebArea {
    RECT rect{};  // in the launcher window
    std::string url;
    WebAreaHost host;
    std::unique_ptr<WebView> view;
};

// The watcher is built from the configured game header.
LauncherWindow::LauncherWindow(LauncherApp& app) : app(app), watcher(app.GetConfig().gameheader) {
    const LauncherConfig& config = app.GetConfig();
    const std::vector<unsigned char>& image = app.GetBackgroundImage();
    background = Picture::Decode(image.data(), image.size());
    // Without a decodable background the window is 1 by 1 pixel.
    const int width = background.IsNull() ? 1 : background.Width();
    const int height = background.IsNull() ? 1 : background.Height();
    const RECT work = WorkAreaOf(nullptr);
    // Centred in the work area, e.g. a 1920-wide work area and an 800-wide picture give left =
    // (1920 - 800) / 2 = 560; a picture wider than the work area is clamped to the work area's
    // left edge.
    RECT rect{work.left + std::max<int>(0, (work.right - work.left - width) / 2),
              work.top + std::max<int>(0, (work.bottom - work.top - height) / 2), 0, 0};
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;
    Create(WS_EX_LAYERED | WS_EX_APPWINDOW, WS_POPUP | WS_MINIMIZEBOX | WS_SYSMENU,
           Utf8ToWide(config.title + " V" + config.version), rect);
    // The bold font is 5/6 of the cell height: 48 * 5 / 6 = 40.
    textFont = MakeUiFont(true, kLoginTextHeight * 5 / 6);
    noticeFont = MakeUiFont(false, 15);
    // The number is the link's 1-based place in the list, so entry names follow the list, not the
    // count of buttons. The loop stops on a failed Create, on a button missing its pictures, or
    // once a game address is known, which React can set while a web area is made.
    for (size_t i = 0; i < config.links.size() && Handle() != nullptr; ++i) {
        const LinkEntry& link = config.links[i];
        const int number = static_cast<int>(i) + 1;
        if (link.type == kWebArea) {
            MakeWebArea(link);
        } else if ((link.type == kOpenLink || link.type == kMinimize || link.type == kClose) &&
                   !MakeLinkButton(number, link)) {
            break;
        }
        if (gameAddress) {
            break;
        }
    }
}

LauncherWindow::~LauncherWindow() {
    // The tray icon goes first, and each view is closed before webAreas and their hosts are
    // destroyed with the members.
    trayIcon.reset();
    for (auto& area : webAreas) {
        if (area->view != nullptr) {
            area->view->Close();
        }
    }
    ::DeleteObject(textFont);
    ::DeleteObject(noticeFont);
}

// Returns false without an archive or without both the normal and the pressed picture; the
// constructor then makes no further links.
bool LauncherWindow::MakeLinkButton(int number, const LinkEntry& link) {
    AssetArchive* archive = app.GetArchive();
    if (archive == nullptr) {
        return false;
    }
    SkinButtons::Button button;
    button.normal = Picture::FromArchive(*archive, EntryName(number, "n"));
    button.down = Picture::FromArchive(*archive, EntryName(number, "d"));
    if (button.normal.IsNull() || button.down.IsNull()) {
        return false;
    }
    // A picture for the hovered button is optional.
    if (std::optional<AssetArchive::Bytes> over = archive->ReadEntry(EntryName(number, "o"))) {
        button.over = Picture::Decode(over->data(), over->size());
    }
    button.rect =
        RECT{link.x, link.y, link.x + button.normal.Width(), link.y + button.normal.Height()};
    button.type = kLinkButtonBase + link.type;
    if (link.type == kOpenLink) {
        // Only type 1 opens its address; the others would hand "_blank" to the desktop.
        button.linkUrl = ui::SkinLinkUrl(link.url);
    }
    buttons.Add(std::move(button));
    return true;
}

void LauncherWindow::MakeWebArea(const LinkEntry& link) {
    // Only the first area's navigations and failures reach the watcher and the notice; later areas
    // just load their address.
    const bool first = webAreas.empty();
    auto area = std::make_unique<WebArea>();
    area->rect = RECT{link.x, link.y, link.x + link.width, link.y + link.height};
    area->url = link.url;
    // The host is a popup, not a child, so its rectangle is mapped to screen coordinates.
    RECT screen = area->rect;
    ::MapWindowPoints(Handle(), nullptr, reinterpret_cast<POINT*>(&screen), 2);
    area->host.Make(Handle(), screen);
    WebView::Options options;
    options.userDataFolder = WebViewDataFolder();
    WebView::Handlers handlers;
    // F5 loads the pages again; no other function key reaches them. Editing keys (Ctrl+C,
    // Ctrl+V...) stay the page's; the browser's own shortcuts are off (WebView).
    handlers.keyPressed = [this](UINT key, bool repeat) {
        if (key == VK_F5 && !repeat) {
            deferred.Post([this] { RefreshWebAreas(); });
        }
        return key >= VK_F1 && key <= VK_F24;
    };
    if (first) {
        handlers.navigationStarting = [this](const std::string& url) {
            deferred.Post([this, url] { React(watcher.OnBeforeNavigate(url)); });
            return true;
        };
        handlers.navigationCompleted = [this](const std::string& url, bool loaded) {
            deferred.Post([this, url, loaded] { React(watcher.OnDocumentComplete(url, loaded)); });
        };
        // A new window request is checked as a navigation first; when it does not yield the game
        // address, the address opens in the default browser instead.
        handlers.newWindowRequested = [this](const std::string& url) {
            deferred.Post([this, url] {
                React(watcher.OnBeforeNavigate(url));
                if (!gameAddress) {
                    OpenInBrowser(url);
                }
            });
        };
        // A failure after creation replaces the first area's place with the missing-runtime
        // notice.
        handlers.failed = [this](const std::string& why) {
            ostlib::Log(ostlib::LogLevel::kError, "launcher window: {}", why);
            unavailableText = MissingRuntimeText();
            Redraw();
        };
    }
    std::string whyNot;
    area->view = WebView::Create(area->host.Handle(), options, std::move(handlers), &whyNot);
    // A failed view still keeps its area, so its rectangle places the notice and its host stays in
    // the list.
    if (area->view == nullptr) {
        if (first) {
            ostlib::Log(ostlib::LogLevel::kError, "launcher window: {}", whyNot);
            unavailableText = MissingRuntimeText();
        }
    } else {
        RECT client{};
        ::GetClientRect(area->host.Handle(), &client);
        area->view->SetBounds(client);
        area->view->Navigate(area->url);
    }
    webAreas.push_back(std::move(area));
    // Reported after the area is in the list, so a reaction that shows or hides the areas reaches
    // it.
    if (first) {
        // The area starts on an empty page, as its first navigation.
        React(watcher.OnBeforeNavigate("about:blank"));
    }
}

std::vector<HWND> LauncherWindow::WebAreaWindows() const {
    std::vector<HWND> windows;
    for (const auto& area : webAreas) {
        windows.push_back(area->host.Handle());
    }
    return windows;
}

void LauncherWindow::React(const GameAddressWatcher::Reaction& reaction) {
    // SetTimer with the same id replaces a pending retry rather than adding one.
    if (reaction.retryFirstPageMs > 0) {
        // The login page could not be reached: "logintexts" (or a word of ours) stays, and the
        // page is asked for again until it loads.
        ostlib::Log(ostlib::LogLevel::kError,
                    "launcher window: the first page did not load, trying again in {} ms",
                    reaction.retryFirstPageMs);
        ::SetTimer(Handle(), kFirstPageTimer, static_cast<UINT>(reaction.retryFirstPageMs),
                   nullptr);
        Redraw();
    }
    if (reaction.showWebAreas) {
        ShowWebAreas(true);
        Redraw();
    }
    // Without a game address the reaction ends here; with one, the address is kept and the front
    // end ends with OK, which the constructor loop and the retry timer both check.
    if (!reaction.gameAddress) {
        return;
    }
    if (reaction.hideWebAreas) {
        ShowWebAreas(false);
    }
    gameAddress = reaction.gameAddress;
    End(FrontEnd::kResultOk);
}

// Areas show only while the launcher window itself is visible, so showing them while it is hidden
// in the tray keeps them hidden.
void LauncherWindow::ShowWebAreas(bool show) {
    for (const auto& area : webAreas) {
        ::ShowWindow(area->host.Handle(),
                     show && ::IsWindowVisible(Handle()) ? SW_SHOWNOACTIVATE : SW_HIDE);
    }
}

// Moves each host to follow the window; its size never changes.
void LauncherWindow::PlaceWebAreas() {
    for (const auto& area : webAreas) {
        RECT screen = area->rect;
        ::MapWindowPoints(Handle(), nullptr, reinterpret_cast<POINT*>(&screen), 2);
        ::SetWindowPos(area->host.Handle(), nullptr, screen.left, screen.top, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

void LauncherWindow::RefreshWebAreas() {
    for (const auto& area : webAreas) {
        if (area->view != nullptr) {
            area->view->Navigate(area->url);
        }
    }
}

// Fails when Create failed. Redraw first so the layered window has content when it appears.
bool LauncherWindow::Show() {
    if (Handle() == nullptr) {
        return false;
    }
    Redraw();
    // Started with "/autorun": only the icon shows, until it is clicked.
    if (app.IsAutorun()) {
        HideToTray();
        return true;
    }
    ::ShowWindow(Handle(), SW_SHOW);
    ::SetForegroundWindow(Handle());
    ShowWebAreas(watcher.PageLoaded());
    return true;
}

// The icon is made once, from the background picture; later calls only set its tip again.
void LauncherWindow::HideToTray() {
    const LauncherConfig& config = app.GetConfig();
    if (!trayIcon) {
        trayIcon = std::make_unique<TrayIcon>(Handle(), background, config.notifyCloseTitle);
    }
    trayIcon->SetTip(config.notityTitle);
    trayIcon->Show();
    ::ShowWindow(Handle(), SW_HIDE);
    ShowWebAreas(false);
}

// Clearing autorun keeps later Show calls from going back to the tray.
void LauncherWindow::RestoreFromTray() {
    app.SetAutorun(false);
    ::ShowWindow(Handle(), SW_SHOW);
    ::SetForegroundWindow(Handle());
    ShowWebAreas(watcher.PageLoaded());
    if (trayIcon) {
        trayIcon->Hide();
    }
}

// Ends with OK only when the question is confirmed; otherwise the window stays.
void LauncherWindow::ConfirmClose() {
    const LauncherConfig& config = app.GetConfig();
    if (MessageBoxes::AskOkCancel(Handle(), config.closeMsg,
                                  ShortcutName(config, app.GetLauncherPath()))) {
        End(FrontEnd::kResultOk);
    }
}

void LauncherWindow::OnButtonClicked(int index) {
    const SkinButtons::Button& button = buttons.At(index);
    switch (button.type - kLinkButtonBase) {
        case kOpenLink:
            OpenInBrowser(button.linkUrl);
            break;
        case kMinimize:
            ::ShowWindow(Handle(), SW_MINIMIZE);
            ShowWebAreas(false);
            break;
        case kClose:
            ConfirmClose();
            break;
        default:
            break;
    }
}

// Rebuilds the whole picture each time: background pixels, buttons, then at most one of the notice
// or the login text, pushed at the window's current position. Nothing happens without a handle or
// a background.
void LauncherWindow::Redraw() {
    if (Handle() == nullptr || background.IsNull()) {
        return;
    }
    Canvas canvas(background.Width(), background.Height());
    if (canvas.Bits() == nullptr) {
        return;
    }
    std::copy(background.Pixels().begin(), background.Pixels().end(), canvas.Bits());
    buttons.Draw(canvas.Dc());
    const LauncherConfig& config = app.GetConfig();
    ::SetBkMode(canvas.Dc(), TRANSPARENT);
    // No web view, or no page from its first link yet: the web area's place says why.
    const std::string notice = !unavailableText.empty() ? unavailableText
                               : watcher.FirstPageFailing() && config.logintexts.empty()
                                   ? std::string(ui::launcher_window::kLoginPageUnreachable)
                                   : std::string();
    if (!notice.empty()) {
        // The notice covers the first web area, or the whole picture when there is none.
        RECT area =
            webAreas.empty() ? RECT{0, 0, canvas.Width(), canvas.Height()} : webAreas.front()->rect;
        ::FillRect(canvas.Dc(), &area, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        // GDI drawing leaves the alpha channel unset, so the area is made opaque after the fill
        // and again after the text.
        canvas.MakeOpaque(area);
        ::InflateRect(&area, -12, -12);
        ::SelectObject(canvas.Dc(), noticeFont);
        ::SetTextColor(canvas.Dc(), RGB(230, 230, 230));
        const std::wstring text = Utf8ToWide(notice);
        ::DrawTextW(canvas.Dc(), text.c_str(), -1, &area, DT_WORDBREAK | DT_NOPREFIX);
        canvas.MakeOpaque(area);
    } else if (!watcher.PageLoaded() && !config.logintexts.empty()) {
        // Until the first page has loaded.
        const std::wstring text = Utf8ToWide(config.logintexts);
        ::SelectObject(canvas.Dc(), textFont);
        // DT_CALCRECT shrinks the box to the text at the skin's position, so the black fill sits
        // just behind it.
        RECT box{config.loginTextX, config.loginTextY, canvas.Width(), canvas.Height()};
        ::DrawTextW(canvas.Dc(), text.c_str(), -1, &box, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
        ::FillRect(canvas.Dc(), &box, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        ::SetTextColor(canvas.Dc(), SkinColor(kLoginTextColor));
        ::DrawTextW(canvas.Dc(), text.c_str(), -1, &box, DT_NOPREFIX | DT_SINGLELINE);
        canvas.MakeOpaque(box);
    }
    RECT window{};
    ::GetWindowRect(Handle(), &window);
    POINT origin{window.left, window.top};
    POINT source{0, 0};
    SIZE size{canvas.Width(), canvas.Height()};
    // Per-pixel alpha from the canvas with full constant opacity.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ::UpdateLayeredWindow(Handle(), nullptr, &origin, &size, canvas.Dc(), &source, 0, &blend,
                          ULW_ALPHA);
}

LRESULT LauncherWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_MOUSEMOVE:
        case WM_MOUSELEAVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP: {
            // A press outside every button drags the window; a click on one runs its action.
            const SkinButtons::Mouse mouse = buttons.OnMouse(Handle(), message, lParam);
            if (mouse.redraw) {
                Redraw();
            }
            if (mouse.pressedOutside) {
                // The picture moves the window.
                StartMove();
            }
            if (mouse.clicked >= 0) {
                OnButtonClicked(mouse.clicked);
            }
            return 0;
        }
        case WM_MOVE:
            PlaceWebAreas();
            break;
        case WM_SIZE:
            // The hosts follow minimising and restoring; on restore they show only once the page
            // has loaded.
            if (wParam == SIZE_MINIMIZED) {
                ShowWebAreas(false);
            } else if (wParam == SIZE_RESTORED) {
                ShowWebAreas(watcher.PageLoaded());
            }
            break;
        case WM_KEYDOWN:
            if (wParam == VK_F5) {
                RefreshWebAreas();
                return 0;
            }
            break;
        case WM_TIMER:
            // One-shot: the timer is killed first and the page is asked for again only while still
            // needed; another failure arms it through React.
            if (wParam == kFirstPageTimer) {
                ::KillTimer(Handle(), kFirstPageTimer);
                if (!watcher.PageLoaded() && !gameAddress && !webAreas.empty() &&
                    webAreas.front()->view) {
                    webAreas.front()->view->Navigate(webAreas.front()->url);
                }
                return 0;
            }
            break;
        // Returning 0 keeps the default close from destroying the window before the question is
        // answered.
        case WM_CLOSE:
            ConfirmClose();
            return 0;
        case TrayIcon::kMessage:
            if (trayIcon) {
                switch (trayIcon->OnMessage(lParam)) {
                    case TrayIcon::Action::kClicked:
                        RestoreFromTray();
                        break;
                    case TrayIcon::Action::kCloseRequested:
                        // Closing from the tray ends with cancel, unlike the confirmed close.
                        End(FrontEnd::kResultCancel);
                        break;
                    case TrayIcon::Action::kNone:
                        break;
                }
            }
            return 0;
        default:
            break;
    }
    return Window::OnMessage(message, wParam, lParam);
}

}  // namespace launcher::winui
