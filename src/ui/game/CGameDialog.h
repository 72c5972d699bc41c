#pragma once

#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ScriptBridge.h"
#include "ui/controls/CLauncherDialog.h"
#include "ui/controls/NotificationIcon.h"
#include "ui/model/GameWindowLayout.h"
#include "ui/model/SkinWindows.h"

class QLabel;
class QMenu;
class QProgressDialog;

class QSocketNotifier;

namespace launcher {
class CacheRepair;
class LauncherApp;
namespace platform {
class GlobalHotKey;
}
}  // namespace launcher

namespace launcher::ui {

class CShockwaveFlash;
class CxSkinButton;

// The window the game runs in: a borderless, skinned window that draws its frame and caption
// band from the skin's sprite sheet, carries the skin's game buttons and plays the game movie,
// which drives it through the script bridge. It opens maximised (filling the work area).
//
//   CGameDialog window(app, resourceServerPort);
//   window.exec();
class CGameDialog : public CLauncherDialog, public GameWindowActions {
    Q_OBJECT

public:
    // Game button types.
    static constexpr int kLinkButton = game_window::kLinkButton;
    static constexpr int kCloseButton = game_window::kCloseButton;
    static constexpr int kMaximizeButton = game_window::kMaximizeButton;
    static constexpr int kMinimizeButton = game_window::kMinimizeButton;
    static constexpr int kTrayButton = game_window::kTrayButton;
    static constexpr int kRestoreButton = game_window::kRestoreButton;
    static constexpr int kSettingsButton = game_window::kSettingsButton;
    // Taskbar flashing while the page asks for attention, once a second.
    static constexpr int kFlashPeriodMs = 1000;
    // The player's background: where the movie will be until its first frame is drawn, and
    // where it draws nothing.
    static constexpr QRgb kMovieBackground = 0x000000;
    // Settings menu items: command = kMenuCommandBase + menu type.
    static constexpr int kMenuCommandBase = game_window::kMenuCommandBase;

    // resourcePort: the local resource server's port, which the movie's sockets reach;
    // player: a movie player prepared ahead (see CShockwaveFlash::Prepare), or none.
    CGameDialog(LauncherApp& app, int resourcePort,
                std::unique_ptr<CShockwaveFlash> player = nullptr);
    ~CGameDialog() override;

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

    void LayoutChildren();
    void Maximize();
    void Restore();
    void ToggleFullScreen();
    void Minimize();
    // The close request: the page's when it handles keys, else the close question.
    void ConfirmClose();
    CxSkinButton* FindButtonByType(int type) const;

    // The settings menu, the notification area and the boss key.
    void HideToTray();
    void ShowSettingsMenu();
    void ConfirmRelaunch();
    void ClearBrowserCache();
    void ToggleAutorun();
    // Asks, then repairs the game's resource cache on a thread of its own, with a progress
    // window (which can cancel it) and the summary in a message box at the end.
    void RepairCache();
    bool IsRepairing() const { return repair != nullptr; }
    // The boss key: hides the window into the notification area, or brings it back.
    void ToggleHidden();
    // Builds the settings menu as ShowSettingsMenu shows it.
    std::unique_ptr<QMenu> MakeSettingsMenu();

    CShockwaveFlash* Movie() const { return movie; }
    const std::vector<QPointer<CxSkinButton>>& GameButtons() const { return buttons; }
    QLabel* Logo() const { return logo; }
    bool IsMaximized() const { return maximized; }
    bool IsHiddenInTray() const { return hiddenInTray; }
    bool PageHandlesKeys() const { return pageHandlesKeys; }
    bool AutorunEnabled() const { return autorunEnabled; }
    bool TaskbarFlashing() const { return flashTimer.isActive(); }
    const QString& TitleText() const { return titleText; }
    QSize MinimumSize() const { return minimumSize; }
    QSystemTrayIcon* TrayIcon() const { return trayIcon.get(); }
    bool HasBossKey() const { return bossKey != nullptr; }
    const GameWindowLayout& Layout() const { return layout; }

public Q_SLOTS:
    void accept() override { ConfirmClose(); }
    void reject() override { ConfirmClose(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetUp(std::unique_ptr<CShockwaveFlash> player);
    void MakeButtons(const QImage& sheet);
    void OnButtonClicked(CxSkinButton& button);
    void OnMenuCommand(int menuType);
    void SendPageEvent(const std::string& call);
    WindowMode Mode() const;
    QRect WorkArea() const;
    // The caption of the window's questions: "initname", or the launcher's file name.
    QString QuestionCaption() const;
    void StopTaskbarFlashing();
    void ShowFromTray();
    bool FilterKey(QKeyEvent& event);
    bool FilterMouse(QMouseEvent& event);
    void WatchBossKey();
    // Shows the repair's progress; at its end, its summary.
    void OnRepairTimer();

    LauncherApp& app;
    const int resourcePort;
    GameWindowLayout layout;
    std::vector<QImage> edges;  // E1 .. E8
    std::vector<QPointer<CxSkinButton>> buttons;
    std::vector<QRect> buttonSprites;  // each button's sprite: its entry's x, y and its size
    // Each button: a type-13 pill the game has not revealed yet (page command 8), which stays
    // hidden also when the window leaves full screen.
    std::vector<bool> unrevealed;
    QLabel* logo = nullptr;
    CShockwaveFlash* movie = nullptr;
    std::unique_ptr<ScriptBridge> bridge;
    bool pageHandlesKeys = false;
    QString titleText;
    QPoint titlePosition;
    QColor titleColor;
    QFont titleFont;
    bool fullScreen = false;
    bool maximized = false;
    QRect beforeFullScreen;
    QRect restoreRect;
    bool restoreRectKnown = false;
    QSize minimumSize;
    bool initialized = false;
    bool minimized = false;
    bool hiddenInTray = false;
    bool autorunEnabled = false;
    bool closing = false;
    FunctionKeyDebounce functionKeys;
    QTimer flashTimer;
    // Frame resizing and caption dragging by hand, where the window system does not do it.
    FrameArea resizing = FrameArea::kClient;
    QRect resizeStart;
    QPoint pressPoint;
    bool dragging = false;
    std::unique_ptr<NotificationIcon> trayIcon;
    std::unique_ptr<platform::GlobalHotKey> bossKey;
    std::unique_ptr<QSocketNotifier> bossKeyNotifier;
    std::unique_ptr<CacheRepair> repair;
    QTimer repairTimer;
    QPointer<QProgressDialog> repairProgress;
};

}  // namespace launcher::ui
