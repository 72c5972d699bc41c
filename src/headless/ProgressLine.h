#pragma once

#include <cstdio>
#include <string>

namespace launcher {

class UpdateFlow;

// The update's progress on standard error: a bar, the step (n/4), the status text and, while a
// download runs, its bytes of the total, speed and time left (afterwards the bytes downloaded). On
// a terminal the one line is redrawn in place; otherwise each change is a line of its own.
class ProgressLine {
public:
    explicit ProgressLine(bool terminal) : terminal(terminal) {}

    // Writes the flow's progress when it differs from what was written last.
    void Show(const UpdateFlow& flow);
    // Ends the line on a terminal, so that other output starts on a fresh line; the next Show
    // writes again.
    void Break();

    // The line for the flow, without line end.
    static std::string Format(const UpdateFlow& flow);

private:
    const bool terminal;
    bool drawn = false;  // a line is on the terminal and not yet ended
    std::string last;
};

}  // namespace launcher
