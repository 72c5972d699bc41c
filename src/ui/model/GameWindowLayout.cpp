/*
 * Holds the game window's frame arithmetic, with no widgets involved: callers pass the window size
 * and mode, and get rectangles back. From the eight edge sprite sizes it places game buttons, the
 * movie area and each edge sprite's stretch rectangle, decides which frame area a point falls on,
 * and turns a frame drag into a new rectangle. Free functions centre the first restored rectangle
 * and cut a button's three state pictures from a sprite sheet. FunctionKeyDebounce keeps the last
 * accepted tick between calls.
 */
#include "ui/model/GameWindowLayout.h"

#include <algorithm>

namespace launcher::ui {
namespace {

// These indexes follow the EdgeSizes order, E1 to E8. They are not the same as FrameArea's values.
enum Edge { kTopLeft = 0, kTop, kTopRight, kLeft, kRight, kBottomLeft, kBottom, kBottomRight };

}  // namespace

LayoutRect GameWindowLayout::ButtonRect(int windowWidth, int x, int y, int width, int height,
                                        WindowMode mode) const {
    // Worked case: a window 800 wide, a right edge 10 wide and x of -40 put the button's left at
    // 750. When maximised, the same button sits at 760.
    const int right =
        mode == WindowMode::kMaximized ? windowWidth : windowWidth - edges.width[kRight];
    return {right + x, y, width, height};
}

LayoutRect GameWindowLayout::MovieRect(int windowWidth, int windowHeight, WindowMode mode) const {
    const EdgeSizes& e = edges;
    switch (mode) {
        case WindowMode::kFullScreen:
            return {0, 0, windowWidth, windowHeight};
        case WindowMode::kMaximized:
            // When maximised, the movie uses the full width and starts below the caption band; the
            // bottom edge is not subtracted.
            return {0, e.height[kTop], windowWidth, windowHeight - e.height[kTop]};
        case WindowMode::kRestored:
            break;
    }
    // Worked case: an 800 x 600 window with left and right edges of 5, a top of 30 and a bottom of
    // 5 gives {5, 30, 790, 565}.
    return {e.width[kLeft], e.height[kTop], windowWidth - e.width[kLeft] - e.width[kRight],
            windowHeight - e.height[kTop] - e.height[kBottom]};
}

std::array<LayoutRect, 8> GameWindowLayout::EdgeRects(int W, int H, WindowMode mode) const {
    const auto& w = edges.width;
    const auto& h = edges.height;
    // Value-initialised, so in full screen all eight rectangles are zero-sized.
    std::array<LayoutRect, 8> rects{};
    if (mode == WindowMode::kFullScreen) {
        return rects;
    }
    if (mode == WindowMode::kMaximized) {
        rects[kTop] = {0, 0, W, h[kTop]};
        return rects;
    }
    // Each corner keeps its own sprite size, and the bands fill whatever the corners leave along
    // their side.
    rects[kTopLeft] = {0, 0, w[kTopLeft], h[kTopLeft]};
    rects[kTop] = {w[kTopLeft], 0, W - w[kTopLeft] - w[kTopRight], h[kTop]};
    rects[kTopRight] = {W - w[kTopRight], 0, w[kTopRight], h[kTopRight]};
    rects[kLeft] = {0, h[kTopLeft], w[kLeft], H - h[kTopLeft] - h[kBottomLeft]};
    rects[kRight] = {W - w[kRight], h[kTopRight], w[kRight], H - h[kTopRight] - h[kBottomRight]};
    rects[kBottomLeft] = {0, H - h[kBottomLeft], w[kBottomLeft], h[kBottomLeft]};
    rects[kBottom] = {w[kBottomLeft], H - h[kBottom], W - w[kBottomLeft] - w[kBottomRight],
                      h[kBottom]};
    rects[kBottomRight] = {W - w[kBottomRight], H - h[kBottomRight], w[kBottomRight],
                           h[kBottomRight]};
    return rects;
}

// Corners are tested before sides, so a point inside both a corner and a side reports the corner.
// A point in the top band outside the corners falls through to kClient.
FrameArea GameWindowLayout::HitTest(const LayoutRect& window, int x, int y, WindowMode mode) const {
    if (mode != WindowMode::kRestored) {
        return FrameArea::kClient;
    }
    const auto& w = edges.width;
    const auto& h = edges.height;
    // The comparisons are inclusive, so a point exactly on a band's inner boundary still counts as
    // that band.
    const int L = window.x, T = window.y, R = window.Right(), B = window.Bottom();
    if (x <= L + w[kTopLeft] && y <= T + h[kTopLeft]) {
        return FrameArea::kTopLeft;
    }
    if (x >= R - w[kTopRight] && y <= T + h[kTopRight]) {
        return FrameArea::kTopRight;
    }
    if (x <= L + w[kBottomLeft] && y >= B - h[kBottomLeft]) {
        return FrameArea::kBottomLeft;
    }
    if (x >= R - w[kBottomRight] && y >= B - h[kBottomRight]) {
        return FrameArea::kBottomRight;
    }
    if (x <= L + w[kLeft]) {
        return FrameArea::kLeft;
    }
    if (x >= R - w[kRight]) {
        return FrameArea::kRight;
    }
    if (y >= B - h[kBottom]) {
        return FrameArea::kBottom;
    }
    return FrameArea::kClient;
}

bool GameWindowLayout::InCaptionBand(int y, int windowTop) const {
    // Both ends are exclusive: y equal to windowTop, or to windowTop plus the caption height, is
    // outside.
    return y > windowTop && y < windowTop + edges.CaptionHeight();
}

// Left is checked before right, and top before bottom. Top is true only for the top corners, since
// FrameArea has no top side.
LayoutRect DraggedFrameRect(const LayoutRect& start, FrameArea area, int dx, int dy,
                            int minimumWidth, int minimumHeight) {
    const bool left =
        area == FrameArea::kLeft || area == FrameArea::kTopLeft || area == FrameArea::kBottomLeft;
    const bool right = area == FrameArea::kRight || area == FrameArea::kTopRight ||
                       area == FrameArea::kBottomRight;
    const bool top = area == FrameArea::kTopLeft || area == FrameArea::kTopRight;
    const bool bottom = area == FrameArea::kBottom || area == FrameArea::kBottomLeft ||
                        area == FrameArea::kBottomRight;
    // A rectangle already smaller than the minimum is not made to grow by a drag.
    const int width = std::min(minimumWidth, start.width);
    const int height = std::min(minimumHeight, start.height);
    int x1 = start.x;
    int y1 = start.y;
    int x2 = start.Right();
    int y2 = start.Bottom();
    if (left) {
        // Worked case: start {100, 100, 400, 300}, kLeft, dx 350, minimum width 200. x1 becomes
        // min(450, 500 - 200) = 300, giving a width of 200.
        x1 = std::min(start.x + dx, x2 - width);
    } else if (right) {
        x2 = std::max(x2 + dx, x1 + width);
    }
    if (top) {
        y1 = std::min(start.y + dy, y2 - height);
    } else if (bottom) {
        y2 = std::max(y2 + dy, y1 + height);
    }
    return {x1, y1, x2 - x1, y2 - y1};
}

LayoutRect FirstRestoreRect(int workWidth, int workHeight, int width, int height) {
    // Worked case: an 800 x 600 rectangle in a 1920 x 1080 area lands at (560, 240). A width of
    // 1000 in an 800-wide area gives x 0, not -100.
    return {std::max((workWidth - width) / 2, 0), std::max((workHeight - height) / 2, 0), width,
            height};
}

std::array<LayoutRect, 3> ButtonStateRects(const LayoutRect& sprite, int interval) {
    // Worked case: sprite height 20 and interval 2 give tops at y, y + 22 and y + 44.
    const int step = sprite.height + interval;
    return {LayoutRect{sprite.x, sprite.y, sprite.width, sprite.height},
            LayoutRect{sprite.x, sprite.y + step, sprite.width, sprite.height},
            LayoutRect{sprite.x, sprite.y + 2 * step, sprite.width, sprite.height}};
}

// Worked case: with lastTick at 1000, a press at 1150 is held (150), and one at 1201 passes. A
// difference of exactly 200 is held. With lastTick at 0, a press passes only once now exceeds 200.
bool FunctionKeyDebounce::Press(uint32_t now) {
    // Unsigned difference: correct across the tick counter's wrap.
    if (static_cast<uint32_t>(now - lastTick) > kIntervalMs) {
        lastTick = now;
        return true;
    }
    return false;
}

}  // namespace launcher::ui
