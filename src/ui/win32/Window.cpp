/*
 * Supplies what every front-end window shares: a class whose procedure sends each message to the
 * Window object passed through CreateWindowExW, the ended/result state the modal loop checks, and
 * double-buffered painting. DeferredCalls has a hidden message-only window, so calls queued from
 * any thread run later from whichever loop is pumping the windows' thread. The free functions give
 * monitor areas, the system font, and browser opening for web addresses only.
 */
#include "ui/win32/Window.h"

#include <shellapi.h>

#include "app/FrontEnd.h"
#include "app/Text.h"
#include "app/WebLink.h"
#include "support/Log.h"
#include "ui/win32/Picture.h"

namespace launcher::winui {
namespace {

constexpr wchar_t kWindowClass[] = L"LauncherWindow";

// The static lambda runs on the first call only. A procedure passed by later calls is ignored, and
// a failed registration (atom 0) is kept and never retried.
ATOM RegisterWindowClass(WNDPROC procedure) {
    static const ATOM atom = [procedure] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        // hbrBackground is left null, so erasing paints nothing and PaintBuffered must cover the
        // whole client area.
        windowClass.style = CS_DBLCLKS;
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        // The program's own icon, when it carries one.
        windowClass.hIcon = ::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        windowClass.lpszClassName = kWindowClass;
        return ::RegisterClassExW(&windowClass);
    }();
    return atom;
}

}  // namespace

// Destroying the handle sends WM_NCDESTROY through Procedure, which calls OnDestroy. At this point
// only the Window part of the object remains, so the base version of OnDestroy is the one that
// runs.
Window::~Window() {
    if (hwnd != nullptr) {
        ::DestroyWindow(hwnd);
    }
}

void Window::End(int code) {
    // Only the first End counts. A later one, such as EndForQuit after the user has already
    // chosen, leaves the result unchanged.
    if (ended) {
        return;
    }
    ended = true;
    result = code;
    // Wakes the loop, which may be waiting for a message.
    if (hwnd != nullptr) {
        ::PostMessageW(hwnd, WM_NULL, 0, 0);
    }
}

void Window::EndForQuit() {
    End(FrontEnd::kResultCancel);
}

bool Window::Show() {
    if (hwnd == nullptr) {
        return false;
    }
    ::ShowWindow(hwnd, SW_SHOW);
    ::SetForegroundWindow(hwnd);
    return true;
}

bool Window::Create(DWORD exStyle, DWORD style, const std::wstring& title, const RECT& rect,
                    HWND owner) {
    if (RegisterWindowClass(&Window::Procedure) == 0) {
        return false;
    }
    ::CreateWindowExW(exStyle, kWindowClass, title.c_str(), style, rect.left, rect.top,
                      rect.right - rect.left, rect.bottom - rect.top, owner, nullptr,
                      ::GetModuleHandleW(nullptr), this);
    // hwnd is not taken from CreateWindowExW's return value: Procedure sets it on WM_NCCREATE. If
    // creation fails after that, WM_NCDESTROY clears it again, so the check still works.
    return hwnd != nullptr;
}

// Only valid while handling WM_PAINT, because BeginPaint validates the update region. The canvas
// always matches the client size (for example 640 by 480) and is copied whole, whatever part was
// invalid.
void Window::PaintBuffered(const std::function<void(HDC)>& paint) {
    PAINTSTRUCT painting;
    HDC dc = ::BeginPaint(hwnd, &painting);
    RECT client{};
    ::GetClientRect(hwnd, &client);
    Canvas canvas(client.right, client.bottom);
    paint(canvas.Dc());
    ::BitBlt(dc, 0, 0, client.right, client.bottom, canvas.Dc(), 0, 0, SRCCOPY);
    ::EndPaint(hwnd, &painting);
}

// Releasing the capture first lets the system's move loop take the mouse. WM_NCLBUTTONDOWN with
// HTCAPTION makes the system treat the press as a press on a caption.
void Window::StartMove() {
    ::ReleaseCapture();
    ::SendMessageW(hwnd, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

LRESULT Window::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// The Window pointer arrives as lpCreateParams and is stored in GWLP_USERDATA on WM_NCCREATE.
// Messages that come before it, or after WM_NCDESTROY clears it, find null and go to
// DefWindowProcW.
LRESULT CALLBACK Window::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = nullptr;
    if (message == WM_NCCREATE) {
        window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        window->hwnd = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    } else {
        window = reinterpret_cast<Window*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (window == nullptr) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // WM_NCDESTROY is the last message a window gets. Clearing both links means the destructor
    // does not destroy the handle a second time, and no later message reaches the object.
    if (message == WM_NCDESTROY) {
        window->OnDestroy();
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->hwnd = nullptr;
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    return window->OnMessage(message, wParam, lParam);
}

// The class is registered once per process, like the window class. If registration failed, window
// stays null.
DeferredCalls::DeferredCalls() {
    static const ATOM atom = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &DeferredCalls::Procedure;
        windowClass.hInstance = ::GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"LauncherDeferredCalls";
        return ::RegisterClassExW(&windowClass);
    }();
    if (atom != 0) {
        // HWND_MESSAGE makes a window that is never shown but still receives posted messages on
        // the thread that created it. This is why the object must be made on the windows' thread.
        window = ::CreateWindowExW(0, L"LauncherDeferredCalls", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, ::GetModuleHandleW(nullptr), nullptr);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
}

// Unlinking first makes any WM_APP still queued fall through to DefWindowProcW. Calls left in the
// deque are destroyed with the object and never run.
DeferredCalls::~DeferredCalls() {
    if (window != nullptr) {
        ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        ::DestroyWindow(window);
    }
}

// Each Post adds one entry and one WM_APP, so messages and entries pair up. The lock covers only
// the deque; the post is made outside it.
void DeferredCalls::Post(std::function<void()> call) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(std::move(call));
    }
    ::PostMessageW(window, WM_APP, 0, 0);
}

LRESULT CALLBACK DeferredCalls::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<DeferredCalls*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // Only WM_APP on a linked window takes a call; every other message gets the default handling.
    if (self == nullptr || message != WM_APP) {
        return ::DefWindowProcW(hwnd, message, wParam, lParam);
    }
    // One call per message: a call may destroy the object.
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> lock(self->mutex);
        if (self->calls.empty()) {
            return 0;
        }
        call = std::move(self->calls.front());
        self->calls.pop_front();
    }
    // The call runs after the lock is released, so it may Post again without deadlocking. An empty
    // deque just answers 0.
    call();
    return 0;
}

// If the monitor cannot be read, the area starts as the primary screen's size at 0,0.
// SPI_GETWORKAREA then narrows it to the primary work area; if that call fails, the whole screen
// stands.
RECT WorkAreaOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) {
        return info.rcWork;
    }
    RECT area{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return area;
}

// Same lookup as WorkAreaOf but returns rcMonitor, the full monitor including the taskbar. The
// fallback is the primary screen's size at 0,0.
RECT MonitorRectOf(HWND window) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY);
    if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) {
        return info.rcMonitor;
    }
    return RECT{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

// Starts from the system's message font so the text matches the system's own boxes. If the metrics
// cannot be read, it uses 12-pixel Tahoma. A negative lfHeight asks for character height, so
// pixelHeight 16 gives lfHeight -16; a pixelHeight of 0 or less keeps the size it started with.
HFONT MakeUiFont(bool bold, int pixelHeight) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    LOGFONTW font{};
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font = metrics.lfMessageFont;
    } else {
        font.lfHeight = -12;
        ::lstrcpynW(font.lfFaceName, L"Tahoma", LF_FACESIZE);
    }
    if (bold) {
        font.lfWeight = FW_BOLD;
    }
    if (pixelHeight > 0) {
        font.lfHeight = -pixelHeight;
    }
    return ::CreateFontIndirectW(&font);
}

bool OpenInBrowser(const std::string& url) {
    // Addresses come from the skin and from the game's page: only web addresses open, never a
    // program or a file.
    const std::optional<std::string> address = OpenableWebAddress(url);
    if (!address) {
        ostlib::Log(ostlib::LogLevel::kError, "a link that is not a web address was not opened");
        return false;
    }
    const std::wstring wide = Utf8ToWide(*address);
    const auto code = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW's return is not a real handle: 32 or below is an error code, so 32 gives false
    // and 33 gives true.
    return code > 32;
}

}  // namespace launcher::winui
