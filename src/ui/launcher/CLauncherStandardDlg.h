#pragma once

#include <QFont>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/GameAddress.h"
#include "app/Skin.h"
#include "ui/controls/CStandardDialog.h"
#include "ui/controls/NotificationIcon.h"

class QMenu;

namespace launcher {
class LauncherApp;
}

namespace launcher::ui {

class CLauncherTranslucentDlg;
class CWebBrowserEx;
class CxSkinButton;

// The controls of the launcher window, from the skin's [linkN] sections: picture buttons
// (type 1 opens its address, 2 minimises, 3 asks to close) and web areas (type 4). Until the
// first page has loaded, the web areas are hidden and "logintexts" is painted instead. Pages
// of the first web area are watched for the game address.
class CLauncherStandardDlg : public CStandardDialog {
    Q_OBJECT

public:
    static constexpr QRgb kColorKey = 0x00FF00;
    static constexpr int kLinkButtonBase = 200;
    static constexpr int kWebAreaBase = 150;

    CLauncherStandardDlg(LauncherApp& app, CLauncherTranslucentDlg* owner);
    ~CLauncherStandardDlg() override;
    const std::vector<QPointer<CxSkinButton>>& LinkButtons() const { return linkButtons; }
    const std::vector<QPointer<CWebBrowserEx>>& WebAreas() const { return webAreas; }
    bool PageLoaded() const { return watcher.PageLoaded(); }
    // The first web area's page has failed to load and is asked for again.
    bool FirstPageFailing() const { return watcher.FirstPageFailing(); }
    const std::optional<std::string>& GameAddress() const { return gameAddress; }
    QSystemTrayIcon* TrayIcon() const { return trayIcon.get(); }

    // Loads every web area's page again.
    void RefreshWebAreas();
    // Shows the notification-area icon and hides the window.
    void HideToTray();
    // The close question; OK ends the launcher.
    void ConfirmClose();
    // Minimises the window.
    void Minimize();
    // The icon was clicked: the window comes back and the icon goes.
    void RestoreFromTray();

    void OnOwnerClosing() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool MakeLinkButton(int number, const LinkEntry& link);
    bool MakeWebArea(const LinkEntry& link);
    void React(const GameAddressWatcher::Reaction& reaction);

    LauncherApp& app;
    CLauncherTranslucentDlg* const launcherWindow;
    GameAddressWatcher watcher;
    std::optional<std::string> gameAddress;
    QFont textFont;
    std::vector<QPointer<CxSkinButton>> linkButtons;
    std::vector<QPointer<CWebBrowserEx>> webAreas;
    std::vector<QString> webAreaUrls;  // each web area's own link address, for F5
    std::unique_ptr<NotificationIcon> trayIcon;
};

}  // namespace launcher::ui
