#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/win32/Picture.h"

namespace launcher::winui {

// The skin's picture buttons of one window, drawn by the window itself (a layered window shows
// no child controls): their places, pictures and states, and the mouse that works them.
//
//   buttons.Add({...});
//   if (const SkinButtons::Mouse mouse = buttons.OnMouse(hwnd, message, lParam); mouse.taken) {
//       if (mouse.redraw) ...; if (mouse.clicked >= 0) ...; return 0;
//   }
//   case WM_PAINT: buttons.Draw(dc);
class SkinButtons {
public:
    static constexpr int kBlinkPeriodMs = 500;

    struct Button {
        RECT rect{};
        Picture normal;
        Picture down;
        Picture over;  // may be empty
        int type = 0;
        int entryIndex = -1;
        std::string linkUrl;
        std::wstring tip;
        bool visible = true;
        bool blinking = false;
        // Set by the set: the state the mouse gives it.
        bool hovering = false;
        bool pressed = false;
        bool blinkShown = true;
    };

    // Adds a button and answers its index.
    int Add(Button button);
    Button& At(int index) { return buttons[static_cast<size_t>(index)]; }
    const Button& At(int index) const { return buttons[static_cast<size_t>(index)]; }
    int Count() const { return static_cast<int>(buttons.size()); }
    // The first button of the type, or -1.
    int FindByType(int type) const;
    // The visible button under a client point, or -1.
    int HitTest(POINT point) const;

    // Draws every visible button in its state.
    void Draw(HDC dc) const;

    // What a mouse message did to the buttons.
    struct Mouse {
        bool taken = false;           // the message was one of the buttons' (moves, leaving, the
                                      // left button): the window does nothing else with it
        bool redraw = false;          // the buttons' looks changed
        int clicked = -1;             // the button clicked (pressed and released over it)
        bool pressedOutside = false;  // the left button went down outside every button
    };
    // Works the buttons by a window's mouse message.
    Mouse OnMouse(HWND window, UINT message, LPARAM lParam);

    // The same, message by message; each answers whether the buttons' looks changed.
    bool OnMouseMove(HWND window, POINT point);
    bool OnMouseLeave();
    // True when the press is on a button (the window then does nothing else with it).
    bool OnButtonDown(HWND window, POINT point);
    // The button clicked (pressed and released over it), or -1.
    int OnButtonUp(HWND window, POINT point);
    // Flips the blinking buttons; true when there are any.
    bool Blink();

private:
    std::vector<Button> buttons;
    int pressedIndex = -1;
    bool tracking = false;
};

}  // namespace launcher::winui
