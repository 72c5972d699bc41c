#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/GameAddress.h"
#include "app/Skin.h"
#include "ui/win32/Picture.h"
#include "ui/win32/SkinButtons.h"
#include "ui/win32/Window.h"

namespace launcher {
class LauncherApp;
}

namespace launcher::winui {

class TrayIcon;
class WebView;

// The launcher window: "config/main1.png" with per-pixel alpha (a layered window drawn with
// UpdateLayeredWindow), its link buttons drawn into it (type 1 opens its address, 2 minimises,
// 3 asks to close), and its web areas (type 4) in owned windows of their own kept over it: a
// web view draws nothing inside a per-pixel-alpha window. Until the first page has loaded the
// web areas are hidden and "logintexts" shows instead. Pages of the first web area are watched
// for the game address. It ends with OK when the game address was recognised or the user agreed
// to close, with Cancel from the tray menu.
//
// With "/autorun" it starts hidden in the notification area.
class LauncherWindow final : public Window {
public:
    static constexpr int kLinkButtonBase = 200;
    static constexpr int kLoginTextColor = 0x777777;

    explicit LauncherWindow(LauncherApp& app);
    ~LauncherWindow() override;

    bool Show() override;

    const std::optional<std::string>& GameAddress() const { return gameAddress; }
    const Picture& Background() const { return background; }
    const SkinButtons& Buttons() const { return buttons; }
    bool PageLoaded() const { return watcher.PageLoaded(); }
    // The owned windows of the web areas, in the order of the links.
    std::vector<HWND> WebAreaWindows() const;
    TrayIcon* Tray() const { return trayIcon.get(); }
    const std::string& UnavailableText() const { return unavailableText; }

    void RefreshWebAreas();
    void HideToTray();
    void RestoreFromTray();
    void ConfirmClose();

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    struct WebArea;

    bool MakeLinkButton(int number, const LinkEntry& link);
    void MakeWebArea(const LinkEntry& link);
    void React(const GameAddressWatcher::Reaction& reaction);
    void PlaceWebAreas();
    void ShowWebAreas(bool show);
    // Draws the picture, the buttons and the login text, and hands them to the system.
    void Redraw();
    void OnButtonClicked(int index);

    LauncherApp& app;
    Picture background;
    SkinButtons buttons;
    GameAddressWatcher watcher;
    std::optional<std::string> gameAddress;
    std::vector<std::unique_ptr<WebArea>> webAreas;
    std::unique_ptr<TrayIcon> trayIcon;
    std::string unavailableText;
    HFONT textFont = nullptr;
    HFONT noticeFont = nullptr;
    DeferredCalls deferred;
};

}  // namespace launcher::winui
