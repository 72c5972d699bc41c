#pragma once

namespace launcher::ui {

// The arithmetic of the picture progress bar: its range, step and position, the percentage it
// prints and how much of its inner rectangle it fills.
class ProgressRange {
public:
    // Bounds as given, in either order; the span is |upper - lower|, 1 when that is 0.
    void SetRange(int lower, int upper);
    void SetStep(int step) { step_ = step; }
    // Clamped into the range.
    void SetPos(int position);
    // Position + step; past the upper bound it wraps to that sum + lower - upper.
    void StepIt();

    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    int Step() const { return step_; }
    int Pos() const { return position_; }
    int Span() const;
    // The integer part of 100 / span * (|lower| + position).
    int Percent() const;
    // Pixels of an inner extent (width, or height for a vertical bar) that the bar fills: the
    // percentage's share, one pixel less than the whole when the share would pass it.
    int FilledExtent(int extent) const;

private:
    int lower_ = 0;
    int upper_ = 100;
    int step_ = 10;
    int position_ = 0;
};

}  // namespace launcher::ui
