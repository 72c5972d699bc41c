/*
 * Each Run method puts one window on the stack and passes it to RunModal, which runs that window's
 * own message loop; the answer is read from the window after its loop ends. RunModal keeps a stack
 * of running windows, so a message box is owned by the innermost one and a quit ends them
 * innermost first. A quit from any thread sets quitRequested at once and sends the ending of
 * windows through deferred to the windows' thread.
 */
#include "ui/win32/Win32FrontEnd.h"

#include <utility>

#include "app/LauncherApp.h"
#include "app/UpdateFlow.h"
#include "ui/win32/GameWindow.h"
#include "ui/win32/LauncherWindow.h"
#include "ui/win32/MessageBoxes.h"
#include "ui/win32/OpeningWindow.h"
#include "ui/win32/UpdateWindow.h"
#include "ui/win32/Window.h"

namespace launcher::winui {
// threadId is the constructing thread, which OnWindowsThread compares against, so the object must
// be made on the thread that runs the loops.
Win32FrontEnd::Win32FrontEnd(LauncherApp& app) : app(app), threadId(::GetCurrentThreadId()) {}

Win32FrontEnd::~Win32FrontEnd() = default;

void Win32FrontEnd::Post(std::function<void()> task) {
    deferred.Post(std::move(task));
}

void Win32FrontEnd::RequestQuit() {
    quitRequested = true;
    // The flag is set before the post, so a RunModal that starts before the posted call runs still
    // returns cancel without showing its window.
    deferred.Post([this] { EndRunningWindows(); });
}

void Win32FrontEnd::EndRunningWindows() {
    // Boxes first: each runs a loop of its own above the windows' loops.
    MessageBoxes::EndAll();
    for (auto it = running.rbegin(); it != running.rend(); ++it) {
        (*it)->EndForQuit();
    }
}

HWND Win32FrontEnd::InnermostWindow() const {
    return running.empty() ? nullptr : running.back()->Handle();
}

void Win32FrontEnd::ShowMessage(const std::string& text, const std::string& caption) {
    if (!OnWindowsThread()) {
        // A box belongs to the windows' thread; from elsewhere it is shown there, later.
        Post([text, caption] { MessageBoxes::Show(nullptr, text, caption); });
        return;
    }
    MessageBoxes::Show(InnermostWindow(), text, caption);
}

bool Win32FrontEnd::AskOkCancel(const std::string& text, const std::string& caption) {
    if (!OnWindowsThread() || quitRequested) {
        return false;
    }
    return MessageBoxes::AskOkCancel(InnermostWindow(), text, caption);
}

int Win32FrontEnd::RunModal(Window& window) {
    if (quitRequested || !window.Show()) {
        return kResultCancel;
    }
    running.push_back(&window);
    MSG message;
    // End posts WM_NULL, so GetMessageW wakes and Ended is checked again. A return of 0 (WM_QUIT)
    // or -1 also leaves the loop.
    while (!window.Ended() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    running.pop_back();
    if (::IsWindow(window.Handle())) {
        ::ShowWindow(window.Handle(), SW_HIDE);
    }
    // Any other result maps to kResultCancel.
    return window.Result() == kResultOk ? kResultOk : kResultCancel;
}

std::optional<std::string> Win32FrontEnd::RunLauncherWindow(LauncherApp& launcherApp) {
    LauncherWindow window(launcherApp);
    RunModal(window);
    return window.GameAddress();
}

FrontEnd::OpeningEnd Win32FrontEnd::RunFlashFrontEnd(LauncherApp& launcherApp) {
    OpeningWindow window(launcherApp);
    RunModal(window);
    return window.LauncherWindowRequested() ? OpeningEnd::kLauncherWindow : OpeningEnd::kQuit;
}

int Win32FrontEnd::RunUpdateWindow(UpdateFlow& flow) {
    UpdateWindow window(app, flow);
    return RunModal(window);
}

int Win32FrontEnd::RunGameWindow(LauncherApp& launcherApp, int port) {
    GameWindow window(launcherApp, port);
    return RunModal(window);
}

}  // namespace launcher::winui
