/*
 * Shows one notification-area icon for an owner window and reports what the user does with it.
 * Data builds the record for every Shell_NotifyIconW call, using the owner and a fixed id, so
 * Show, SetTip and Hide all address the same icon. The shell sends mouse events to the owner as
 * kMessage. OnMessage maps a left click to kClicked and a choice from the right-click menu to
 * kCloseRequested.
 */
#include "ui/win32/TrayIcon.h"

#include "app/Text.h"

namespace launcher::winui {
namespace {

constexpr UINT kIconId = 1;
constexpr UINT kCloseCommand = 1;

}  // namespace

TrayIcon::TrayIcon(HWND owner, const Picture& picture, std::string closeTitle)
    : owner(owner), closeTitle(std::move(closeTitle)) {
    icon = picture.MakeIcon(::GetSystemMetrics(SM_CXSMICON));
}

TrayIcon::~TrayIcon() {
    Hide();
    if (icon != nullptr) {
        ::DestroyIcon(icon);
    }
}

NOTIFYICONDATAW TrayIcon::Data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = owner;
    data.uID = kIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kMessage;
    // When MakeIcon gave null, the stock application icon is shown.
    data.hIcon = icon != nullptr ? icon : ::LoadIconW(nullptr, IDI_APPLICATION);
    ::lstrcpynW(data.szTip, tip.c_str(), ARRAYSIZE(data.szTip));
    return data;
}

void TrayIcon::SetTip(const std::string& text) {
    tip = Utf8ToWide(text);
    // Cut to 127 UTF-16 units so that, with its zero, the tip fits szTip.
    if (tip.size() > static_cast<size_t>(kMaxTipUnits)) {
        tip.resize(kMaxTipUnits);
    }
    // Before Show, the tip is only stored, and Show's record carries it.
    if (shown) {
        NOTIFYICONDATAW data = Data();
        ::Shell_NotifyIconW(NIM_MODIFY, &data);
    }
}

void TrayIcon::Show() {
    if (shown) {
        return;
    }
    NOTIFYICONDATAW data = Data();
    // When the shell refuses, shown stays false, so a later Show tries again and Hide sends
    // nothing.
    shown = ::Shell_NotifyIconW(NIM_ADD, &data) != 0;
}

void TrayIcon::Hide() {
    if (!shown) {
        return;
    }
    NOTIFYICONDATAW data = Data();
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    shown = false;
}

TrayIcon::Action TrayIcon::OnMessage(LPARAM lParam) {
    switch (LOWORD(lParam)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            return Action::kClicked;
        case WM_RBUTTONUP: {
            HMENU menu = ::CreatePopupMenu();
            ::AppendMenuW(menu, MF_STRING, kCloseCommand, Utf8ToWide(closeTitle).c_str());
            POINT at;
            ::GetCursorPos(&at);
            // The owner comes to the front, or the menu would not close when the user clicks
            // elsewhere.
            ::SetForegroundWindow(owner);
            // TPM_RETURNCMD answers the chosen item's id, or 0 when the menu is dismissed;
            // TPM_NONOTIFY keeps WM_COMMAND from reaching the owner.
            const UINT chosen = static_cast<UINT>(
                ::TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, at.x, at.y,
                                 0, owner, nullptr));
            ::PostMessageW(owner, WM_NULL, 0, 0);
            ::DestroyMenu(menu);
            return chosen == kCloseCommand ? Action::kCloseRequested : Action::kNone;
        }
        default:
            return Action::kNone;
    }
}

}  // namespace launcher::winui
