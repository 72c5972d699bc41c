// The game window's settings menu, notification-area icon, boss key and start-with-session
// switch.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProgressDialog>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QWebEngineProfile>

#include "app/Autorun.h"
#include "app/CacheRepair.h"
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
    // Items follow the configured order, and each item's command is its menu type.
    for (const MenuEntry& entry : config.menus) {
        QString text = FromUtf8(entry.title);
        if (entry.type == kVersionMenu) {
            text += FromUtf8(config.version);
        }
        // While a repair runs, its item shows the progress text and is disabled below, so only one
        // repair can be started.
        if (entry.type == kRepairMenu && repair != nullptr) {
            text += QStringLiteral(" (") + FromUtf8(repair->Progress().Text()) + ")";
        }
        QAction* action = menu->addAction(text);
        action->setObjectName(QStringLiteral("menu%1").arg(kMenuCommandBase + entry.type));
        if (entry.type == kAutorunMenu) {
            action->setCheckable(true);
            action->setChecked(autorunEnabled);
        }
        if (entry.type == kRepairMenu && repair != nullptr) {
            action->setEnabled(false);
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
        case kRepairMenu:
            RepairCache();
            break;
        default:
            break;
    }
}

void CGameDialog::ConfirmRelaunch() {
    // Unlike ConfirmClose, this always asks, even when the page handles keys, and does not stop
    // the movie.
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

void CGameDialog::RepairCache() {
    // A second request while a repair runs is ignored without asking.
    if (repair != nullptr ||
        !MessageBoxes::AskOkCancel(this, FromUtf8(CacheRepair::kQuestion), QuestionCaption())) {
        return;
    }
    repair = std::make_unique<CacheRepair>(CacheRepair::SettingsOf(app));
    repair->Start({});
    auto* progress = new QProgressDialog(this);
    progress->setObjectName(QStringLiteral("repairProgress"));
    progress->setAttribute(Qt::WA_DeleteOnClose);
    progress->setWindowTitle(QuestionCaption());
    progress->setLabelText(FromUtf8(repair->Progress().Text()));
    progress->setMinimumDuration(0);
    // A 0–0 range shows a busy bar until the first timer tick sets a permille range.
    progress->setRange(0, 0);
    connect(progress, &QProgressDialog::canceled, this, [this] {
        if (repair != nullptr) {
            repair->Cancel();
        }
    });
    progress->show();
    // The dialog deletes itself on close, and the QPointer then reads null, which OnRepairTimer
    // checks.
    repairProgress = progress;
    connect(&repairTimer, &QTimer::timeout, this, &CGameDialog::OnRepairTimer,
            Qt::UniqueConnection);
    repairTimer.start(CacheRepair::kShowEveryMs);
}

void CGameDialog::OnRepairTimer() {
    if (repair == nullptr) {
        repairTimer.stop();
        return;
    }
    // A copy of the progress is taken so its summary remains readable after the repair object is
    // reset below.
    const CacheRepairProgress now = repair->Progress();
    if (repairProgress != nullptr) {
        repairProgress->setLabelText(FromUtf8(now.Text()));
        repairProgress->setRange(0, CacheRepairProgress::kPermille);
        repairProgress->setValue(now.Permille());
    }
    if (trayIcon) {
        // While the repair runs, the tray tip shows its progress; at the end it goes back to the
        // usual tip.
        trayIcon->SetTip(FromUtf8(now.Done() ? app.GetConfig().notityTitle : now.Text()));
    }
    if (!now.Done()) {
        return;
    }
    repairTimer.stop();
    // Reset before the message box, so the menu item is enabled again and IsRepairing turns false
    // even while the box is open.
    repair.reset();
    if (repairProgress != nullptr) {
        repairProgress->close();
    }
    MessageBoxes::Show(this, FromUtf8(now.Summary()), QuestionCaption());
}

void CGameDialog::ToggleAutorun() {
    // Whatever state the toggle returns is stored, so the menu's check mark follows the result.
    autorunEnabled = launcher::ToggleAutorun(autorunEnabled,
                                             ShortcutName(app.GetConfig(), app.GetLauncherPath()));
}

void CGameDialog::HideToTray() {
    const LauncherConfig& config = app.GetConfig();
    // The icon and its connections are made once and reused on later hides.
    if (!trayIcon) {
        trayIcon = std::make_unique<NotificationIcon>(
            logo != nullptr ? logo->pixmap().toImage() : QImage(),
            FromUtf8(config.notifyCloseTitle), windowTitle());
        connect(trayIcon.get(), &NotificationIcon::closeRequested, this,
                &CGameDialog::ConfirmClose);
        connect(trayIcon.get(), &NotificationIcon::showRequested, this, &CGameDialog::ShowFromTray);
        // Clicking the icon toggles: it brings a hidden window back and hides a shown one.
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
        // Clears the minimized bit first, so show brings back a usable window rather than a
        // taskbar entry.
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
        // All pending presses are taken at once; each toggles, so two presses end where they
        // began.
        const int presses = bossKey->TakePresses();
        if (!bossKey->Connected()) {
            // Once the key's source is disconnected, the notifier is turned off so it stops
            // firing.
            bossKeyNotifier->setEnabled(false);
        }
        for (int i = 0; i < presses; ++i) {
            ToggleHidden();
        }
    });
}

}  // namespace launcher::ui
