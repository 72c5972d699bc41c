/*
 * Draws the update's progress as one text line and writes it only when the line changes. Show
 * compares the new line with last. Break ends a line redrawn on a terminal and clears last, so the
 * next Show writes again even if nothing changed.
 */
#include "headless/ProgressLine.h"

#include "app/UpdateFlow.h"
#include "support/Log.h"

namespace launcher {
namespace {

constexpr int kBarWidth = 20;

}  // namespace

std::string ProgressLine::Format(const UpdateFlow& flow) {
    // Example: a progress of half of kProgressRange fills 10 '#' and 10 '-'. The clamp keeps any
    // value within 0..20.
    const int filled =
        std::clamp(flow.Progress() * kBarWidth / UpdateFlow::kProgressRange, 0, kBarWidth);
    std::string line = "[";
    line.append(filled, '#');
    line.append(kBarWidth - filled, '-');
    line += "] ";
    line += std::to_string(flow.Progress() / UpdateFlow::kProgressStep) + "/" +
            std::to_string(UpdateFlow::kSteps) + " " + ostlib::SafeText(flow.StatusText());
    if (!flow.DownloadText().empty()) {
        line += " " + flow.DownloadText();
    } else if (flow.BytesReceived() > 0) {
        line += " (" + UpdateFlow::FormatBytes(flow.BytesReceived()) + " received)";
    }
    return line;
}

void ProgressLine::Show(const UpdateFlow& flow) {
    std::string line = Format(flow);
    if (line == last) {
        return;
    }
    last = line;
    if (terminal) {
        // Back to the line's start, the new text, then the rest of the old one erased.
        std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
        drawn = true;
    } else {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    std::fflush(stderr);
}

void ProgressLine::Break() {
    if (drawn) {
        std::fputc('\n', stderr);
        drawn = false;
    }
    last.clear();
}

}  // namespace launcher
