#pragma once

#include <QString>

class QWidget;

namespace launcher::ui {

// Every message box and OK/Cancel question of the windows goes through here, so that tests
// can answer them without a nested event loop.
class MessageBoxes {
public:
    enum class Answer { kNone, kOk, kCancel };

    // A box with an OK button over parent (or the active window); texts are UTF-8.
    static void Show(QWidget* parent, const QString& text, const QString& caption);
    // A question with OK and Cancel, Cancel the default; true for OK.
    static bool AskOkCancel(QWidget* parent, const QString& text, const QString& caption);

    // Test hooks. The next box is answered with answer at once instead of being shown (kOk
    // for a plain box); the boxes after it show again. kNone takes back an answer not used.
    static void SetNextAnswer(Answer answer);
    // The text of the last box, shown or answered by the hook.
    static QString LastText();
    // Boxes shown or answered since the program started; any thread may ask.
    static int Count();
};

}  // namespace launcher::ui
