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
    // Any thread: the task runs on the GUI thread, from the loop that runs then.
    void Post(std::function<void()> task) override;

    std::optional<std::string> RunLauncherWindow(LauncherApp& app) override;
    OpeningEnd RunFlashFrontEnd(LauncherApp& app) override;
    // Prepares the game window's movie player while the update runs.
    int RunUpdateWindow(UpdateFlow& flow) override;
    int RunGameWindow(LauncherApp& app, int port) override;

    bool QuitRequested() const { return quitRequested; }

private:
    int RunModal(QDialog& window);
    // The window whose loop runs now, the owner of message boxes; null between windows.
    QWidget* InnermostWindow() const;
    void EndRunningWindows();
    // Gives every window the skin's logo as its icon (taskbars, window lists, the notification
    // area), once the skin is loaded.
    void UseSkinIcon();

    LauncherApp& app;
    std::atomic<bool> quitRequested{false};
    // The windows whose loops run now, innermost last.
    std::vector<QPointer<QDialog>> running;
    // The game window's movie player, prepared while the update runs.
    std::unique_ptr<CShockwaveFlash> preparedPlayer;
    bool skinIconTaken = false;
};

}  // namespace launcher::ui
