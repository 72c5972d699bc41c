#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <vector>

#include "app/FrontEnd.h"
#include "ui/win32/Window.h"

namespace launcher::winui {

// The launcher's windows on the Windows desktop. Everything but RequestQuit and Post runs on the
// thread that made the front end (the windows' thread); every window runs modally in a message
// loop of its own.
class Win32FrontEnd final : public FrontEnd {
public:
    explicit Win32FrontEnd(LauncherApp& app);
    ~Win32FrontEnd() override;
    Win32FrontEnd(const Win32FrontEnd&) = delete;
    Win32FrontEnd& operator=(const Win32FrontEnd&) = delete;

    void ShowMessage(const std::string& text, const std::string& caption) override;
    bool AskOkCancel(const std::string& text, const std::string& caption) override;
    void RequestQuit() override;
    void Post(std::function<void()> task) override;

    std::optional<std::string> RunLauncherWindow(LauncherApp& app) override;
    OpeningEnd RunFlashFrontEnd(LauncherApp& app) override;
    int RunUpdateWindow(UpdateFlow& flow) override;
    int RunGameWindow(LauncherApp& app, int port) override;

    // Runs the window's loop until it ends (or at once as cancelled once a quit was asked).
    int RunModal(Window& window);
    bool QuitRequested() const { return quitRequested; }

private:
    void EndRunningWindows();
    HWND InnermostWindow() const;
    bool OnWindowsThread() const { return ::GetCurrentThreadId() == threadId; }

    LauncherApp& app;
    const DWORD threadId;
    std::atomic<bool> quitRequested{false};
    std::vector<Window*> running;
    // Posted tasks and the quit; last, so that it goes first and drops what still waits.
    DeferredCalls deferred;
};

}  // namespace launcher::winui
