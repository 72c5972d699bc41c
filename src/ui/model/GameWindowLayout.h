#pragma once

#include <array>
#include <cstdint>

namespace launcher::ui {

// A rectangle in pixels: its top-left corner and its size.
struct LayoutRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int Right() const { return x + width; }
    int Bottom() const { return y + height; }
    bool operator==(const LayoutRect&) const = default;
};

// The sizes of the game window's eight edge sprites, E1 to E8 at indexes 0 to 7: top-left
// corner, top band (its height is the caption band's), top-right corner, left edge, right
// edge, bottom-left corner, bottom band, bottom-right corner.
struct EdgeSizes {
    std::array<int, 8> width{};
    std::array<int, 8> height{};

    int CaptionHeight() const { return height[1]; }
};

enum class WindowMode { kRestored, kMaximized, kFullScreen };

// Where the frame lets the user resize the window; the top edge never does.
enum class FrameArea {
    kClient,
    kLeft,
    kRight,
    kBottom,
    kTopLeft,
    kTopRight,
    kBottomLeft,
    kBottomRight,
};

// The game window's arithmetic: its chrome, its children and its frame, for a window of
// width W and height H.
class GameWindowLayout {
public:
    explicit GameWindowLayout(EdgeSizes edges) : edges(edges) {}

    const EdgeSizes& Edges() const { return edges; }

    // A game button at (x, y) of its entry: x counts from the right edge (normally negative),
    // from inside the right edge sprite unless the window is maximised.
    LayoutRect ButtonRect(int windowWidth, int x, int y, int width, int height,
                          WindowMode mode) const;
    // The movie: the whole window in full screen, below the caption band when maximised,
    // inside the edges otherwise.
    LayoutRect MovieRect(int windowWidth, int windowHeight, WindowMode mode) const;
    // Where each edge sprite is stretched to, E1 to E8. Maximised, only E2 is drawn (the others
    // are empty); in full screen nothing is.
    std::array<LayoutRect, 8> EdgeRects(int windowWidth, int windowHeight, WindowMode mode) const;

    // The frame area under a point, both in the same coordinates as the window rectangle.
    FrameArea HitTest(const LayoutRect& window, int x, int y, WindowMode mode) const;

    // True when a point's y (screen coordinates) lies strictly inside the caption band of a
    // window whose normal rectangle starts at windowTop.
    bool InCaptionBand(int y, int windowTop) const;

private:
    EdgeSizes edges;
};

// The rectangle a drag on the frame leads to: the sides of the area under the press move by
// (dx, dy) from the rectangle the drag started with, each only as far as keeps the rectangle at
// least minimumWidth x minimumHeight; the other sides stay where they are. (A left or top side
// dragged past the minimum stops there; it never pushes the opposite side along.)
LayoutRect DraggedFrameRect(const LayoutRect& start, FrameArea area, int dx, int dy,
                            int minimumWidth, int minimumHeight);

// The first restore rectangle: width x height centred in a work area of workWidth x
// workHeight (offsets truncated, never negative; the work area's own position is not added).
LayoutRect FirstRestoreRect(int workWidth, int workHeight, int width, int height);

// The three state pictures of a game button in the sprite sheet: normal, pressed and under the
// mouse, stacked with interval pixels between them.
std::array<LayoutRect, 3> ButtonStateRects(const LayoutRect& sprite, int interval);

// Function keys handed to the page: at most one every kIntervalMs while a key is held; a key
// release lets the next press through at once.
class FunctionKeyDebounce {
public:
    static constexpr uint32_t kIntervalMs = 200;

    // A key went down at the tick count now: true when it goes to the page.
    bool Press(uint32_t now);
    void Release() { lastTick = 0; }

private:
    uint32_t lastTick = 0;
};

}  // namespace launcher::ui
