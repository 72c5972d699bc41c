/*
 * Checks ProgressRange, a position within a lower..upper range: Percent and FilledExtent scale the
 * offset from lower by the span, StepIt advances by the step and wraps past the upper bound, and
 * SetPos and SetRange clamp the position into the range.
 */
#include "ui/model/ProgressRange.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using launcher::ui::ProgressRange;

TEST(ProgressRangeTest, PercentAndFill) {
    const struct {
        int lower, upper, position, extent;
        int percent, filled;
    } cases[] = {
        {0, 1000, 250, 432, 25, 108},  // the update window after its first step
        {0, 1000, 1000, 432, 100, 432},
        {0, 1000, 0, 432, 0, 0},
        {0, 100, 33, 10, 33, 3},
        {0, 0, 0, 50, 0, 0},  // an empty range counts as a span of 1
        {-50, 50, 0, 100, 50, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + ".." + std::to_string(c.upper) + " at " +
                     std::to_string(c.position));
        ProgressRange range;
        range.SetRange(c.lower, c.upper);
        range.SetPos(c.position);
        EXPECT_EQ(range.Percent(), c.percent);
        // FilledExtent truncates: 33% of 10 gives 3, and 250/1000 of 432 gives 108.
        EXPECT_EQ(range.FilledExtent(c.extent), c.filled);
    }
}

TEST(ProgressRangeTest, StepItWrapsAndSetPosClamps) {
    ProgressRange range;
    range.SetRange(0, 1000);
    range.SetStep(250);
    range.SetPos(750);
    range.StepIt();
    EXPECT_EQ(range.Pos(), 1000);
    range.StepIt();
    // StepIt reaches the upper bound exactly; only the step after that wraps, landing on 250
    // rather than 0.
    EXPECT_EQ(range.Pos(), 250);

    range.SetPos(5000);
    EXPECT_EQ(range.Pos(), 1000);
    range.SetPos(-3);
    EXPECT_EQ(range.Pos(), 0);
    // A narrower range pulls the position in.
    range.SetPos(900);
    range.SetRange(0, 100);
    EXPECT_EQ(range.Pos(), 100);
}

}  // namespace
