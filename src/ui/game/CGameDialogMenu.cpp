// The game window's settings menu, notification-area icon, boss key and start-with-session
// switch.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWebEngineProfile>

#include "app/Autorun.h"
#include "app/DesktopIntegration.h"
#include "app/LauncherApp.h"
#include "ui/controls/CWebBrowserEx.h"
#include "ui/controls/CxSkinButton.h"
#include "ui/controls/MessageBoxes.h"
#include "ui/controls/NotificationIcon.h"
#include "ui/controls/SkinImages.h"
#include "ui/game/BossKey.h"
#include "ui/game/CGameDialog.h"
#include "ui/model/SkinWindows.h"
#include "ui/player/CShockwaveFlash.h"

namespace launcher::ui {
namespace {

using namespace game_window;

}  // namespace

std::unique_ptr<QMenu> CGameDialog::MakeSettingsMenu() {
    const LauncherConfig& config = app.GetConfig();
    auto menu = std::make_unique<QMenu>();
    for (const MenuEntry& entry : config.menus) {
        QString text = FromUtf8(entry.title);
        if (entry.type == kVersionMenu) {
            text += FromUtf8(config.version);
        }
        QAction* action = menu->addAction(text);
        action->setObjectName(QStringLiteral("menu%1").arg(kMenuCommandBase + entry.type));
        if (entry.type == kAutorunMenu) {
            action->setCheckable(true);
            action->setChecked(autorunEnabled);
        }
        const int type = entry.type;
        connect(action, &QAction::triggered, this, [this, type] { OnMenuCommand(type); });
    }
    return menu;
}

void CGameDialog::ShowSettingsMenu() {
    const std::unique_ptr<QMenu> menu = MakeSettingsMenu();
    const CxSkinButton* button = FindButtonByType(kSettingsButton);
    const QPoint at =
        button != nullptr ? button->mapToGlobal(QPoint(0, button->height() + 1)) : QCursor::pos();
    menu->exec(at);
}

void CGameDialog::OnMenuCommand(int menuType) {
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
        default:
            break;
    }
}

void CGameDialog::ConfirmRelaunch() {
    if (MessageBoxes::AskOkCancel(this, FromUtf8(app.GetConfig().closeMsg), QuestionCaption())) {
        RelaunchLauncher();
        CloseGameWindow();
    }
}

void CGameDialog::ClearBrowserCache() {
    const LauncherConfig& config = app.GetConfig();
    if (!MessageBoxes::AskOkCancel(this, FromUtf8(config.clearFlashMsg),
                                   FromUtf8(config.clearFlashTitle))) {
        return;
    }
    // Not the movie player's profile: clearing a profile's cache ends its pages' connections,
    // and the game's connection to the resource server is one of them.
    WebAreaProfile()->clearHttpCache();
}

void CGameDialog::ToggleAutorun() {
    autorunEnabled = launcher::ToggleAutorun(autorunEnabled,
                                             ShortcutName(app.GetConfig(), app.GetLauncherPath()));
}

void CGameDialog::HideToTray() {
    const LauncherConfig& config = app.GetConfig();
    if (!trayIcon) {
        trayIcon = std::make_unique<NotificationIcon>(
            logo != nullptr ? logo->pixmap().toImage() : QImage(),
            FromUtf8(config.notifyCloseTitle), windowTitle());
        connect(trayIcon.get(), &NotificationIcon::closeRequested, this,
                &CGameDialog::ConfirmClose);
        connect(trayIcon.get(), &NotificationIcon::showRequested, this, &CGameDialog::ShowFromTray);
        connect(trayIcon.get(), &NotificationIcon::clicked, this, [this] {
            if (hiddenInTray) {
                ShowFromTray();
            } else {
                hiddenInTray = true;
                hide();
            }
        });
    }
    trayIcon->SetTip(FromUtf8(config.notityTitle));
    trayIcon->show();
    hide();
    hiddenInTray = true;
}

void CGameDialog::ShowFromTray() {
    hiddenInTray = false;
    if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    show();
    raise();
    activateWindow();
}

void CGameDialog::ToggleHidden() {
    if (hiddenInTray) {
        ShowFromTray();
    } else {
        HideToTray();
    }
}

void CGameDialog::WatchBossKey() {
    bossKey = GrabBossKey();
    if (!bossKey) {
        return;
    }
    bossKeyNotifier = std::make_unique<QSocketNotifier>(bossKey->EventFd(), QSocketNotifier::Read);
    connect(bossKeyNotifier.get(), &QSocketNotifier::activated, this, [this] {
        const int presses = bossKey->TakePresses();
        if (!bossKey->Connected()) {
            bossKeyNotifier->setEnabled(false);
        }
        for (int i = 0; i < presses; ++i) {
            ToggleHidden();
        }
    });
}

}  // namespace launcher::ui
