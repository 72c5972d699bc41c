#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/FrontEnd.h"

class QDialog;

namespace launcher::ui {
class CShockwaveFlash;
}

namespace launcher::ui {

// The launcher's windows on the desktop. Everything but RequestQuit runs on the GUI thread;
// every window runs modally in its own loop.
class DesktopFrontEnd final : public QObject, public FrontEnd {
    Q_OBJECT

public:
    explicit DesktopFrontEnd(LauncherApp& app);
    ~DesktopFrontEnd() override;

    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskOkCancel(const std::string& text, const std::string& caption) override;
    // Any thread: every window that runs now ends as cancelled, and none opens afterwards.
    void RequestQuit() override;

    // The launcher window; when it recognised the game address, the update and the game follow.
    int RunLauncherWindow(LauncherApp& app) override;
    // The opening movie; when it ends with "end", the launcher window follows.
    int RunFlashFrontEnd(LauncherApp& app) override;
    int RunUpdateWindow(UpdateFlow& flow) override;
    // The game window; standard output says where the game's resources are served, as the
    // headless launcher does.
    int RunGameWindow(LauncherApp& app) override;

    bool QuitRequested() const { return quitRequested; }

private:
    int RunModal(QDialog& window);
    // The window whose loop runs now, the owner of message boxes; null between windows.
    QWidget* InnermostWindow() const;
    void EndRunningWindows();

    LauncherApp& app;
    // The game URL and port of the update that finished.
    std::string gameUrl;
    int port = 0;
    std::atomic<bool> quitRequested{false};
    // The windows whose loops run now, innermost last.
    std::vector<QPointer<QDialog>> running;
    // The game window's movie player, prepared while the update runs.
    std::unique_ptr<CShockwaveFlash> preparedPlayer;
};

}  // namespace launcher::ui
