#pragma once

#include <windows.h>

#include <string>

namespace launcher::winui {

// The front end's message boxes: the system's own, owned by the window that runs now. Tests
// answer the next box instead of a user, and read what the last one said.
class MessageBoxes {
public:
    enum class Answer { kNone, kOk, kCancel };

    static void Show(HWND owner, const std::string& text, const std::string& caption);
    // True for OK; Cancel is the default button.
    static bool AskOkCancel(HWND owner, const std::string& text, const std::string& caption);
    // Ends every box this thread shows now, as cancelled.
    static void EndAll();

    // The next box is answered so, without showing; one box only.
    static void SetNextAnswer(Answer answer);
    static std::string LastText();
    static int Count();
};

}  // namespace launcher::winui
