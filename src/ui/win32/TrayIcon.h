#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "ui/win32/Picture.h"

namespace launcher::winui {

// A window's notification-area icon: a small copy of a picture of the window, a tip, and a
// menu whose one item asks to close. Its messages arrive at the owner window as
// kMessage; the owner hands them to OnMessage, which answers what the user did.
class TrayIcon {
public:
    static constexpr UINT kMessage = WM_APP + 40;
    // Tips longer than this are cut (the system's limit, less the final zero).
    static constexpr int kMaxTipUnits = 127;
    enum class Action { kNone, kClicked, kCloseRequested };

    TrayIcon(HWND owner, const Picture& picture, std::string closeTitle);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    void SetTip(const std::string& tip);
    void Show();
    void Hide();
    bool IsShown() const { return shown; }

    // The owner's kMessage (wParam, lParam as they came).
    Action OnMessage(LPARAM lParam);

private:
    NOTIFYICONDATAW Data() const;

    HWND owner;
    HICON icon = nullptr;
    std::string closeTitle;
    std::wstring tip;
    bool shown = false;
};

}  // namespace launcher::winui
