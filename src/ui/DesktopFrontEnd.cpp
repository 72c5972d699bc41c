#include "ui/DesktopFrontEnd.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QIcon>
#include <QThread>
#include <algorithm>
#include <string>
#include <utility>

#include "app/LauncherApp.h"
#include "app/Skin.h"
#include "app/UpdateFlow.h"
#include "ui/controls/MessageBoxes.h"
#include "ui/controls/SkinImages.h"
#include "ui/flash/CFlashDialog.h"
#include "ui/game/CGameDialog.h"
#include "ui/launcher/CLauncherTranslucentDlg.h"
#include "ui/model/SkinWindows.h"
#include "ui/player/CShockwaveFlash.h"
#include "ui/player/WebEngine.h"
#include "ui/update/UpdateDlg.h"

namespace launcher::ui {

DesktopFrontEnd::DesktopFrontEnd(LauncherApp& app) : app(app) {}

DesktopFrontEnd::~DesktopFrontEnd() = default;

void DesktopFrontEnd::ShowMessage(const std::string& text, const std::string& caption) {
    if (QThread::currentThread() != thread()) {
        // A box belongs to the GUI thread; from elsewhere it is shown there, later.
        QMetaObject::invokeMethod(
            this,
            [text, caption] { MessageBoxes::Show(nullptr, FromUtf8(text), FromUtf8(caption)); },
            Qt::QueuedConnection);
        return;
    }
    MessageBoxes::Show(InnermostWindow(), FromUtf8(text), FromUtf8(caption));
}

bool DesktopFrontEnd::AskOkCancel(const std::string& text, const std::string& caption) {
    if (QThread::currentThread() != thread()) {
        return false;
    }
    return MessageBoxes::AskOkCancel(InnermostWindow(), FromUtf8(text), FromUtf8(caption));
}

QWidget* DesktopFrontEnd::InnermostWindow() const {
    return running.empty() ? nullptr : running.back().data();
}

void DesktopFrontEnd::Post(std::function<void()> task) {
    QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void DesktopFrontEnd::RequestQuit() {
    quitRequested = true;
    QMetaObject::invokeMethod(this, &DesktopFrontEnd::EndRunningWindows, Qt::QueuedConnection);
}

void DesktopFrontEnd::EndRunningWindows() {
    // Message boxes first: each runs a loop of its own above the windows' loops.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QDialog*>(widget);
        if (box != nullptr && box->isVisible() &&
            std::find(running.begin(), running.end(), box) == running.end()) {
            box->reject();
        }
    }
    // Then the windows, innermost first, so that each loop can return in turn; none asks.
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        if (*it) {
            (*it)->done(QDialog::Rejected);
        }
    }
}

void DesktopFrontEnd::UseSkinIcon() {
    AssetArchive* archive = app.GetArchive();
    if (skinIconTaken || archive == nullptr) {
        return;
    }
    skinIconTaken = true;
    // Read without a message: a skin without a logo keeps the desktop's generic icon.
    const std::optional<AssetArchive::Bytes> logo = archive->ReadEntry(game_window::kLogoEntry);
    const QImage picture = logo ? DecodeImage(logo->data(), logo->size()) : QImage();
    if (!picture.isNull()) {
        QApplication::setWindowIcon(QIcon(QPixmap::fromImage(picture)));
    }
}

int DesktopFrontEnd::RunModal(QDialog& window) {
    if (quitRequested) {
        return kResultCancel;
    }
    UseSkinIcon();
    running.emplace_back(&window);
    // A loop of its own rather than the dialog's: a window hidden in the notification area
    // goes on running.
    QEventLoop loop;
    int code = QDialog::Rejected;
    connect(&window, &QDialog::finished, &loop, [&](int finished) {
        code = finished;
        loop.quit();
    });
    window.show();
    const std::string shown = window.metaObject()->className() + std::string(" shown");
    LogStartStep(shown.c_str());
    loop.exec(QEventLoop::DialogExec);
    running.pop_back();
    return code == QDialog::Accepted ? kResultOk : kResultCancel;
}

std::optional<std::string> DesktopFrontEnd::RunLauncherWindow(LauncherApp& launcherApp) {
    const QImage background = DecodeImage(launcherApp.GetBackgroundImage().data(),
                                          launcherApp.GetBackgroundImage().size());
    CLauncherTranslucentDlg window(launcherApp, background);
    RunModal(window);
    return window.GameAddress();
}

FrontEnd::OpeningEnd DesktopFrontEnd::RunFlashFrontEnd(LauncherApp& launcherApp) {
    CFlashDialog window(launcherApp);
    RunModal(window);
    return window.LauncherWindowRequested() ? OpeningEnd::kLauncherWindow : OpeningEnd::kQuit;
}

int DesktopFrontEnd::RunUpdateWindow(UpdateFlow& flow) {
    // The web engine and the player start while the update runs: the game window opens on a
    // player that is ready for the movie.
    preparedPlayer = std::make_unique<CShockwaveFlash>(nullptr);
    preparedPlayer->Prepare();
    UpdateDlg window(app, flow);
    const int result = RunModal(window);
    if (result != kResultOk) {
        preparedPlayer.reset();
    }
    return result;
}

int DesktopFrontEnd::RunGameWindow(LauncherApp& launcherApp, int port) {
    CGameDialog window(launcherApp, port, std::move(preparedPlayer));
    return RunModal(window);
}

}  // namespace launcher::ui
