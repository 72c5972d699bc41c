/*
 * Keeps one window's picture buttons and turns its raw mouse messages into hover, press and click
 * states, which Draw then shows. OnMouse routes each message to OnMouseMove, OnMouseLeave,
 * OnButtonDown or OnButtonUp. A press records pressedIndex and captures the mouse. The release
 * answers a click only when it lands on that same button. Blink flips blinkShown on blinking
 * buttons, and Draw skips them while they are hidden.
 */
#include "ui/win32/SkinButtons.h"

#include "ui/model/SkinButtonLook.h"

namespace launcher::winui {

// The new button's index is one less than the new count; for example, adding a third button
// answers 2.
int SkinButtons::Add(Button button) {
    buttons.push_back(std::move(button));
    return Count() - 1;
}

// Scans from the first button added, so when types repeat, the earliest one wins.
int SkinButtons::FindByType(int type) const {
    for (int i = 0; i < Count(); ++i) {
        if (At(i).type == type) {
            return i;
        }
    }
    return -1;
}

int SkinButtons::HitTest(POINT point) const {
    // Scans from the last button down, so where rectangles overlap, the later button wins; Draw
    // paints that one on top.
    for (int i = Count() - 1; i >= 0; --i) {
        if (At(i).visible && ::PtInRect(&At(i).rect, point)) {
            return i;
        }
    }
    return -1;
}

void SkinButtons::Draw(HDC dc) const {
    for (const Button& button : buttons) {
        if (!button.visible || (button.blinking && !button.blinkShown)) {
            continue;
        }
        ui::SkinButtonState state;
        // A held button looks pressed only while the pointer is over it, so dragging off it shows
        // it released.
        state.pressed = button.pressed && button.hovering;
        state.hovering = button.hovering;
        ui::SkinPictureSet pictures;
        pictures.normal = !button.normal.IsNull();
        pictures.down = !button.down.IsNull();
        pictures.over = !button.over.IsNull();
        const Picture* picture = &button.normal;
        switch (ui::ChooseSkinPicture(state, pictures)) {
            case ui::SkinPicture::kDown:
                picture = &button.down;
                break;
            case ui::SkinPicture::kOver:
                picture = &button.over;
                break;
            default:
                break;
        }
        picture->Draw(dc, button.rect.left, button.rect.top, button.rect.right - button.rect.left,
                      button.rect.bottom - button.rect.top);
    }
}

SkinButtons::Mouse SkinButtons::OnMouse(HWND window, UINT message, LPARAM lParam) {
    // The short casts keep negative coordinates, which arrive while the mouse is captured and left
    // of or above the client area.
    const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    Mouse mouse;
    switch (message) {
        case WM_MOUSEMOVE:
            mouse.redraw = OnMouseMove(window, point);
            break;
        case WM_MOUSELEAVE:
            mouse.redraw = OnMouseLeave();
            break;
        case WM_LBUTTONDOWN:
            mouse.redraw = OnButtonDown(window, point);
            // A press that hits no button is reported so that the window can use it.
            mouse.pressedOutside = !mouse.redraw;
            break;
        case WM_LBUTTONUP:
            mouse.clicked = OnButtonUp(window, point);
            mouse.redraw = true;
            break;
        default:
            // Other messages leave taken false, and the window handles them itself.
            return mouse;
    }
    mouse.taken = true;
    return mouse;
}

bool SkinButtons::OnMouseMove(HWND window, POINT point) {
    if (!tracking) {
        // TrackMouseEvent delivers WM_MOUSELEAVE once per request, which is why OnMouseLeave
        // clears tracking.
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        tracking = ::TrackMouseEvent(&track) != 0;
    }
    const int under = HitTest(point);
    bool changed = false;
    for (int i = 0; i < Count(); ++i) {
        // While a button is held, only that button can hover.
        const bool hovering = i == under && (pressedIndex < 0 || pressedIndex == i);
        if (At(i).hovering != hovering) {
            At(i).hovering = hovering;
            changed = true;
        }
    }
    ::SetCursor(
        ::LoadCursorW(nullptr, under >= 0 && !At(under).linkUrl.empty() ? IDC_HAND : IDC_ARROW));
    return changed;
}

bool SkinButtons::OnMouseLeave() {
    tracking = false;
    bool changed = false;
    for (Button& button : buttons) {
        // Read before the flag is cleared, so the result is true if any button was hovering.
        changed = changed || button.hovering;
        button.hovering = false;
    }
    return changed;
}

bool SkinButtons::OnButtonDown(HWND window, POINT point) {
    const int index = HitTest(point);
    if (index < 0) {
        return false;
    }
    pressedIndex = index;
    At(index).pressed = true;
    // Set now so the down picture shows without waiting for a move.
    At(index).hovering = true;
    ::SetCapture(window);
    return true;
}

int SkinButtons::OnButtonUp(HWND window, POINT point) {
    // A release without a press on a button clicks nothing.
    if (pressedIndex < 0) {
        return -1;
    }
    const int index = pressedIndex;
    pressedIndex = -1;
    At(index).pressed = false;
    if (::GetCapture() == window) {
        ::ReleaseCapture();
    }
    return HitTest(point) == index ? index : -1;
}

bool SkinButtons::Blink() {
    bool any = false;
    for (Button& button : buttons) {
        if (button.blinking) {
            button.blinkShown = !button.blinkShown;
            any = true;
        }
    }
    return any;
}

}  // namespace launcher::winui
