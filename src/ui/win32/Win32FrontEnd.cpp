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
namespace {

constexpr wchar_t kTaskWindowClass[] = L"LauncherTasks";
constexpr UINT kTasksMessage = WM_APP + 1;
constexpr UINT kQuitMessage = WM_APP + 2;

}  // namespace

Win32FrontEnd::Win32FrontEnd(LauncherApp& app) : app(app), threadId(::GetCurrentThreadId()) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &Win32FrontEnd::TaskProcedure;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kTaskWindowClass;
    ::RegisterClassExW(&windowClass);
    taskWindow = ::CreateWindowExW(0, kTaskWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(taskWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32FrontEnd::~Win32FrontEnd() {
    ::SetWindowLongPtrW(taskWindow, GWLP_USERDATA, 0);
    ::DestroyWindow(taskWindow);
}

LRESULT CALLBACK Win32FrontEnd::TaskProcedure(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* frontEnd = reinterpret_cast<Win32FrontEnd*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (frontEnd != nullptr && message == kTasksMessage) {
        frontEnd->RunTasks();
        return 0;
    }
    if (frontEnd != nullptr && message == kQuitMessage) {
        frontEnd->EndRunningWindows();
        return 0;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

void Win32FrontEnd::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(tasksMutex);
        tasks.push_back(std::move(task));
    }
    ::PostMessageW(taskWindow, kTasksMessage, 0, 0);
}

void Win32FrontEnd::RunTasks() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(tasksMutex);
            if (tasks.empty()) {
                return;
            }
            task = std::move(tasks.front());
            tasks.pop_front();
        }
        task();
    }
}

void Win32FrontEnd::RequestQuit() {
    quitRequested = true;
    ::PostMessageW(taskWindow, kQuitMessage, 0, 0);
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
    while (!window.Ended() && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    running.pop_back();
    if (::IsWindow(window.Handle())) {
        ::ShowWindow(window.Handle(), SW_HIDE);
    }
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
