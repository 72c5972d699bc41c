#include "ui/model/GameWindowLayout.h"

#include <gtest/gtest.h>

#include <string>

namespace launcher::ui {

// Rectangles in failure messages.
void PrintTo(const LayoutRect& r, std::ostream* out) {
    *out << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

}  // namespace launcher::ui

namespace {

using launcher::ui::EdgeSizes;
using launcher::ui::FrameArea;
using launcher::ui::GameWindowLayout;
using launcher::ui::LayoutRect;
using launcher::ui::WindowMode;

// Corners 8 x 30 at the top and 8 x 6 at the bottom, a 30-pixel caption band, 6-pixel sides
// and a 6-pixel bottom band.
EdgeSizes DemoEdges() {
    EdgeSizes edges;
    edges.width = {8, 8, 8, 6, 6, 8, 8, 8};
    edges.height = {30, 30, 30, 8, 8, 6, 6, 6};
    return edges;
}

// A button 28 pixels wide at x = -28: restored, its right side meets the 6-pixel right edge
// (34 pixels from the window's right side); maximised it reaches the window's edge.
TEST(GameWindowLayoutTest, ButtonsCountFromTheRightEdge) {
    const GameWindowLayout layout(DemoEdges());
    EXPECT_EQ(layout.ButtonRect(1000, -28, 4, 28, 16, WindowMode::kRestored),
              (LayoutRect{966, 4, 28, 16}));
    EXPECT_EQ(layout.ButtonRect(1000, -28, 4, 28, 16, WindowMode::kMaximized),
              (LayoutRect{972, 4, 28, 16}));
}

TEST(GameWindowLayoutTest, MovieAndChromeForEachMode) {
    const GameWindowLayout layout(DemoEdges());
    EXPECT_EQ(layout.MovieRect(800, 600, WindowMode::kRestored), (LayoutRect{6, 30, 788, 564}));
    EXPECT_EQ(layout.MovieRect(800, 600, WindowMode::kMaximized), (LayoutRect{0, 30, 800, 570}));
    EXPECT_EQ(layout.MovieRect(800, 600, WindowMode::kFullScreen), (LayoutRect{0, 0, 800, 600}));

    const auto restored = layout.EdgeRects(800, 600, WindowMode::kRestored);
    const LayoutRect expected[8] = {
        {0, 0, 8, 30},     {8, 0, 784, 30}, {792, 0, 8, 30},  {0, 30, 6, 564},
        {794, 30, 6, 564}, {0, 594, 8, 6},  {8, 594, 784, 6}, {792, 594, 8, 6},
    };
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("E" + std::to_string(i + 1));
        EXPECT_EQ(restored[i], expected[i]);
    }
    const auto maximized = layout.EdgeRects(800, 600, WindowMode::kMaximized);
    EXPECT_EQ(maximized[1], (LayoutRect{0, 0, 800, 30}));
    EXPECT_EQ(maximized[0], LayoutRect{});
    for (const LayoutRect& rect : layout.EdgeRects(800, 600, WindowMode::kFullScreen)) {
        EXPECT_EQ(rect, LayoutRect{});
    }
}

TEST(GameWindowLayoutTest, FrameAreasNeverIncludeTheTopEdge) {
    const GameWindowLayout layout(DemoEdges());
    const LayoutRect window{100, 50, 800, 600};  // right 900, bottom 650
    const struct {
        int x, y;
        FrameArea area;
    } cases[] = {
        {102, 60, FrameArea::kTopLeft},     {898, 60, FrameArea::kTopRight},
        {102, 648, FrameArea::kBottomLeft}, {898, 648, FrameArea::kBottomRight},
        {104, 300, FrameArea::kLeft},       {896, 300, FrameArea::kRight},
        {500, 646, FrameArea::kBottom},     {500, 51, FrameArea::kClient},
        {500, 300, FrameArea::kClient},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(layout.HitTest(window, c.x, c.y, WindowMode::kRestored), c.area);
        EXPECT_EQ(layout.HitTest(window, c.x, c.y, WindowMode::kMaximized), FrameArea::kClient);
        EXPECT_EQ(layout.HitTest(window, c.x, c.y, WindowMode::kFullScreen), FrameArea::kClient);
    }
    EXPECT_TRUE(layout.InCaptionBand(60, 50));
    EXPECT_FALSE(layout.InCaptionBand(50, 50));
    EXPECT_FALSE(layout.InCaptionBand(80, 50));
}

// A drag on the frame moves the sides under the press, and each stops at the minimum size
// without pushing the opposite side: the window never walks off the screen.
TEST(GameWindowLayoutTest, FrameDragsStopAtTheMinimumSize) {
    const LayoutRect start{100, 50, 900, 700};  // right 1000, bottom 750
    const struct {
        FrameArea area;
        int dx, dy;
        LayoutRect result;
    } cases[] = {
        // Growing and shrinking above the minimum: only the dragged sides move.
        {FrameArea::kLeft, -40, 30, {60, 50, 940, 700}},
        {FrameArea::kRight, 40, 30, {100, 50, 940, 700}},
        {FrameArea::kBottom, 40, -30, {100, 50, 900, 670}},
        {FrameArea::kTopLeft, 50, 60, {150, 110, 850, 640}},
        {FrameArea::kBottomRight, -50, -60, {100, 50, 850, 640}},
        {FrameArea::kTopRight, -50, -20, {100, 30, 850, 720}},
        {FrameArea::kBottomLeft, -10, 10, {90, 50, 910, 710}},
        // Past the minimum (800 x 600): the dragged side stops, the opposite one stays.
        {FrameArea::kLeft, 500, 0, {200, 50, 800, 700}},
        {FrameArea::kTopLeft, 500, 400, {200, 150, 800, 600}},
        {FrameArea::kTopRight, -500, 400, {100, 150, 800, 600}},
        {FrameArea::kBottomLeft, 500, -400, {200, 50, 800, 600}},
        {FrameArea::kRight, -500, 0, {100, 50, 800, 700}},
        {FrameArea::kBottomRight, -500, -400, {100, 50, 800, 600}},
        {FrameArea::kBottom, 0, -400, {100, 50, 900, 600}},
        // The client area moves nothing.
        {FrameArea::kClient, 70, 70, {100, 50, 900, 700}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.area)) + ": " + std::to_string(c.dx) + ", " +
                     std::to_string(c.dy));
        EXPECT_EQ(launcher::ui::DraggedFrameRect(start, c.area, c.dx, c.dy, 800, 600), c.result);
    }
    // A window smaller than the minimum (a small screen) keeps its size, never grows by a drag.
    EXPECT_EQ(launcher::ui::DraggedFrameRect({0, 0, 500, 300}, FrameArea::kLeft, 100, 0, 800, 600),
              (LayoutRect{0, 0, 500, 300}));
}

TEST(GameWindowLayoutTest, SizesAndPlaces) {
    EXPECT_EQ(launcher::ui::FirstRestoreRect(1280, 995, 800, 600),
              (LayoutRect{240, 197, 800, 600}));
    EXPECT_EQ(launcher::ui::FirstRestoreRect(640, 480, 800, 600), (LayoutRect{0, 0, 800, 600}));
    const auto states = launcher::ui::ButtonStateRects({16, 32, 16, 16}, 8);
    EXPECT_EQ(states[0], (LayoutRect{16, 32, 16, 16}));
    EXPECT_EQ(states[1], (LayoutRect{16, 56, 16, 16}));
    EXPECT_EQ(states[2], (LayoutRect{16, 80, 16, 16}));
}

// A held function key reaches the page at most once every 200 ms; after a release the next
// press goes at once; the tick counter may wrap.
TEST(GameWindowLayoutTest, FunctionKeysAreDebounced) {
    launcher::ui::FunctionKeyDebounce keys;
    EXPECT_TRUE(keys.Press(1000));
    EXPECT_FALSE(keys.Press(1100));
    EXPECT_FALSE(keys.Press(1200));
    EXPECT_TRUE(keys.Press(1201));
    keys.Release();
    EXPECT_TRUE(keys.Press(1210));
    EXPECT_TRUE(keys.Press(0xFFFFFFA0u));
    EXPECT_FALSE(keys.Press(0x00000010u));  // 112 ms later, across the wrap
    EXPECT_TRUE(keys.Press(0x00000100u));
}

}  // namespace
