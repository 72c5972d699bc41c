#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace launcher::winui {

// A top-level window of the front end, run modally by Win32FrontEnd::RunModal: it ends with a
// result (FrontEnd::kResultOk or kResultCancel), which ends its loop; the window itself goes
// when the object does.
class Window {
public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    HWND Handle() const { return hwnd; }
    bool Ended() const { return ended; }
    int Result() const { return result; }
    // Ends the window's loop with result; the first end counts.
    void End(int result);

    // The application asks every window to end (a quit): as cancelled, with no question.
    virtual void EndForQuit();
    // Shows the window as the loop starts; false when it cannot run (it ends at once).
    virtual bool Show();

protected:
    // Makes the window; the class has double clicks and no background brush.
    bool Create(DWORD exStyle, DWORD style, const std::wstring& title, const RECT& rect,
                HWND owner = nullptr);
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // What the window does when it is destroyed (before the handle is forgotten).
    virtual void OnDestroy() {}
    // Answers WM_PAINT: paint draws the whole client area into an off-screen canvas, which then
    // goes to the screen at once (no flicker).
    void PaintBuffered(const std::function<void(HDC)>& paint);
    // Starts the system's move of the window by the mouse, as its caption would.
    void StartMove();

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd = nullptr;
    bool ended = false;
    int result = 0;
};

// Calls made later on the windows' thread, from its message loop (never inside the caller's
// call). Post may be called from any thread; the object is made and destroyed on the windows'
// thread, and calls still waiting then are dropped.
class DeferredCalls {
public:
    DeferredCalls();
    ~DeferredCalls();
    DeferredCalls(const DeferredCalls&) = delete;
    DeferredCalls& operator=(const DeferredCalls&) = delete;

    void Post(std::function<void()> call);

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HWND window = nullptr;
    std::mutex mutex;  // guards calls
    std::deque<std::function<void()>> calls;
};

// The work area of the monitor a window is on (the primary monitor's for none).
RECT WorkAreaOf(HWND window);
// The whole monitor a window is on.
RECT MonitorRectOf(HWND window);
// The system's message font, bold when asked; the caller deletes it.
HFONT MakeUiFont(bool bold, int pixelHeight = 0);
// Opens a link in the user's browser when app/WebLink.h counts it a web address; anything
// else is refused and logged.
bool OpenInBrowser(const std::string& url);
// The client point of a mouse message's lParam.
inline POINT MousePoint(LPARAM lParam) {
    return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

}  // namespace launcher::winui
