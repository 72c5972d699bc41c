#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "app/ScriptBridge.h"
#include "ui/model/GameWindowLayout.h"
#include "ui/model/SkinWindows.h"
#include "ui/win32/Picture.h"
#include "ui/win32/SkinButtons.h"
#include "ui/win32/Window.h"

namespace launcher {
class CacheRepair;
class LauncherApp;
namespace platform {
class GlobalHotKey;
}
}  // namespace launcher

namespace launcher::winui {

class MoviePlayer;
class TrayIcon;

using ui::EdgeSizes;
using ui::FrameArea;
using ui::FunctionKeyDebounce;
using ui::GameWindowLayout;
using ui::LayoutRect;
using ui::WindowMode;

// The window the game runs in: a borderless window that draws its frame and caption band from
// the skin's sprite sheet, carries the skin's game buttons and logo and plays the game movie,
// which drives it through the script bridge. It opens maximised (filling the work area). The
// system resizes and moves it by the areas GameWindowLayout names.
class GameWindow final : public Window, public GameWindowActions {
public:
    // Game button types.
    static constexpr int kLinkButton = ui::game_window::kLinkButton;
    static constexpr int kCloseButton = ui::game_window::kCloseButton;
    static constexpr int kMaximizeButton = ui::game_window::kMaximizeButton;
    static constexpr int kMinimizeButton = ui::game_window::kMinimizeButton;
    static constexpr int kTrayButton = ui::game_window::kTrayButton;
    static constexpr int kRestoreButton = ui::game_window::kRestoreButton;
    static constexpr int kSettingsButton = ui::game_window::kSettingsButton;
    // Settings menu items: command = kMenuCommandBase + menu type.
    static constexpr int kMenuCommandBase = ui::game_window::kMenuCommandBase;

    GameWindow(LauncherApp& app, int resourcePort);
    ~GameWindow() override;

    bool Show() override;

    // The script bridge's view of the window.
    void CloseGameWindow() override;
    void RelaunchLauncher() override;
    void SetPageHandlesKeys() override { pageHandlesKeys = true; }
    void SetButtonLinkUrl(int buttonType, const std::string& url) override;
    void ShowButton(int buttonType) override;
    void SetTitleText(const std::string& text) override;
    bool IsMinimized() const override { return minimized; }
    void StartTaskbarFlashing() override;
    bool IsFullScreen() const override { return fullScreen; }
    void EnterFullScreen() override;
    void ExitFullScreen() override;
    void PostPageCall(std::string call) override;

    void Maximize();
    void Restore();
    void ToggleFullScreen();
    void Minimize();
    // The close request: the page's when it handles keys, else the close question.
    void ConfirmClose();
    void HideToTray();
    void ToggleHidden();
    void ToggleAutorun();
    void ClearBrowserCache();
    void ConfirmRelaunch();
    // Asks, then repairs the game's resource cache on a thread of its own; the progress shows in
    // the taskbar button's text, the notification-area tip and the menu entry, the summary in a
    // message box at the end.
    void RepairCache();
    bool IsRepairing() const { return repair != nullptr; }
    // The settings menu as it would show now; the caller destroys it.
    HMENU MakeSettingsMenu() const;
    void OnMenuCommand(int menuType);

    // For tests and the screenshots.
    const GameWindowLayout& Layout() const { return layout; }
    const SkinButtons& Buttons() const { return buttons; }
    bool IsMaximized() const { return maximized; }
    bool IsHiddenInTray() const { return hiddenInTray; }
    bool PageHandlesKeys() const { return pageHandlesKeys; }
    bool TaskbarFlashing() const { return flashing; }
    bool AutorunEnabled() const { return autorunEnabled; }
    const std::string& TitleText() const { return titleText; }
    SIZE MinimumSize() const { return minimumSize; }
    RECT MovieRect() const;
    const std::string& UnavailableText() const { return unavailableText; }
    TrayIcon* Tray() const { return trayIcon.get(); }
    bool HasBossKey() const { return bossKey != nullptr; }
    MoviePlayer* Movie() const { return movie.get(); }
    // The frame area of a point in screen coordinates, as the system is told (HTLEFT...).
    LRESULT HitTest(POINT screen) const;

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    void SetUp();
    void MakeButtons(const Picture& sheet);
    void OnButtonClicked(int index);
    void LayOut();
    void Paint(HDC dc);
    void SetWindowRect(const RECT& rect);
    void SendPageEvent(const std::string& call);
    WindowMode Mode() const;
    std::string QuestionCaption() const;
    void ShowFromTray();
    bool OnFunctionKey(int key, bool repeat);
    void WatchBossKey();
    void OnRepairTimer();

    LauncherApp& app;
    const int resourcePort;
    GameWindowLayout layout;
    std::vector<Picture> edges;  // E1 .. E8
    SkinButtons buttons;
    std::vector<RECT> buttonSprites;  // each button's entry x, y and its sprite's size
    Picture logo;
    POINT logoPosition{};
    std::unique_ptr<MoviePlayer> movie;
    std::unique_ptr<ScriptBridge> bridge;
    std::string unavailableText;
    bool pageHandlesKeys = false;
    std::string titleText;
    POINT titlePosition{};
    COLORREF titleColor = 0;
    HFONT titleFont = nullptr;
    HFONT noticeFont = nullptr;
    bool fullScreen = false;
    bool maximized = false;
    RECT beforeFullScreen{};
    std::unique_ptr<CacheRepair> repair;
    std::wstring textBeforeRepair;
    RECT restoreRect{};
    bool restoreRectKnown = false;
    SIZE minimumSize{};
    bool minimized = false;
    bool hiddenInTray = false;
    bool autorunEnabled = false;
    bool closing = false;
    bool flashing = false;
    FunctionKeyDebounce functionKeys;
    std::unique_ptr<TrayIcon> trayIcon;
    std::unique_ptr<platform::GlobalHotKey> bossKey;
    DeferredCalls deferred;
};

}  // namespace launcher::winui
