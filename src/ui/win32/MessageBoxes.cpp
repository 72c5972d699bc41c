/*
 * Shows the system's message boxes through Ask, which records the text and a running count,
 * answers from a preset test answer when one is set, and otherwise shows the box; EndAll cancels
 * the dialogs this thread shows.
 */
#include "ui/win32/MessageBoxes.h"

#include <atomic>
#include <utility>

#include "app/Text.h"

namespace launcher::winui {
namespace {

// The windows' thread only, but for the count.
MessageBoxes::Answer nextAnswer = MessageBoxes::Answer::kNone;
std::string lastText;
std::atomic<int> count{0};

int Ask(HWND owner, const std::string& text, const std::string& caption, UINT buttons) {
    lastText = text;
    ++count;
    // std::exchange reads the preset and clears it in one step, so one preset answers exactly one
    // box.
    if (const MessageBoxes::Answer answer = std::exchange(nextAnswer, MessageBoxes::Answer::kNone);
        answer != MessageBoxes::Answer::kNone) {
        return answer == MessageBoxes::Answer::kOk ? IDOK : IDCANCEL;
    }
    // A hidden owner is dropped; with no owner the box is made task-modal instead.
    if (owner != nullptr && !::IsWindowVisible(owner)) {
        owner = nullptr;
    }
    return ::MessageBoxW(owner, Utf8ToWide(text).c_str(), Utf8ToWide(caption).c_str(),
                         buttons | MB_SETFOREGROUND | (owner == nullptr ? MB_TASKMODAL : 0));
}

BOOL CALLBACK EndBox(HWND window, LPARAM) {
    wchar_t name[16] = {};
    ::GetClassNameW(window, name, 16);
    // "#32770" is the dialog class that message boxes use; posting IDCANCEL ends each one as if
    // cancelled, and returning TRUE keeps the enumeration going.
    if (::lstrcmpW(name, L"#32770") == 0) {
        ::PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }
    return TRUE;
}

}  // namespace

void MessageBoxes::Show(HWND owner, const std::string& text, const std::string& caption) {
    Ask(owner, text, caption, MB_OK);
}

bool MessageBoxes::AskOkCancel(HWND owner, const std::string& text, const std::string& caption) {
    return Ask(owner, text, caption, MB_OKCANCEL | MB_DEFBUTTON2) == IDOK;
}

void MessageBoxes::EndAll() {
    ::EnumThreadWindows(::GetCurrentThreadId(), &EndBox, 0);
}

void MessageBoxes::SetNextAnswer(Answer answer) {
    nextAnswer = answer;
}

std::string MessageBoxes::LastText() {
    return lastText;
}

int MessageBoxes::Count() {
    return count;
}

}  // namespace launcher::winui
