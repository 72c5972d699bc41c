/*
 * Keeps a progress bar's bounds, step and position, clamping the position to the bounds and
 * turning it into a percentage and a count of filled pixels.
 */
#include "ui/model/ProgressRange.h"

#include <algorithm>
#include <cstdlib>

namespace launcher::ui {

void ProgressRange::SetRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    // Re-clamps the old position, so a narrowed range never leaves it outside.
    SetPos(position_);
}

void ProgressRange::SetPos(int position) {
    position_ = std::clamp(position, std::min(lower_, upper_), std::max(lower_, upper_));
}

void ProgressRange::StepIt() {
    // Summed in long long, so position plus step cannot overflow int before the wrap test.
    const long long next = static_cast<long long>(position_) + step_;
    position_ = static_cast<int>(next > upper_ ? next + lower_ - upper_ : next);
}

int ProgressRange::Span() const {
    const long long span = std::llabs(static_cast<long long>(upper_) - lower_);
    return span == 0 ? 1 : static_cast<int>(std::min<long long>(span, 0x7fffffff));
}

int ProgressRange::Percent() const {
    return static_cast<int>(100.0 / Span() * (std::abs(static_cast<double>(lower_)) + position_));
}

int ProgressRange::FilledExtent(int extent) const {
    // Example: extent 200 at 25 percent fills 50 pixels; a share above 200 gives 199.
    const int filled = static_cast<int>(extent / 100.0 * Percent());
    return filled > extent ? extent - 1 : std::max(filled, 0);
}

}  // namespace launcher::ui
