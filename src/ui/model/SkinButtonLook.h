#pragma once

#include <string>

namespace launcher::ui {

// Which picture a skin button shows.
enum class SkinPicture { kNormal, kDown, kOver, kDisabled, kFocus, kFace };

// What the button is doing now.
struct SkinButtonState {
    bool enabled = true;
    bool pressed = false;  // held down, or checked
    bool hovering = false;
    bool focused = false;
};

// The pictures a button was given.
struct SkinPictureSet {
    bool normal = false;
    bool down = false;
    bool over = false;
    bool disabled = false;
    bool focus = false;
};

// The picture for the state, in priority order: disabled (the disabled picture, else the
// normal one), pressed (down), hovering (over), focused (focus), normal. kFace means no picture
// fits: the button paints the button-face colour.
SkinPicture ChooseSkinPicture(const SkinButtonState& state, const SkinPictureSet& pictures);

// How pictures are drawn: 0 copied 1:1, 1 stretched, 2 tiled; other values are clamped.
enum class SkinDrawMode { kCopy = 0, kStretch = 1, kTile = 2 };
SkinDrawMode ClampDrawMode(int mode);

// A link address as the skin writes it: ";" stands for "&", which the configuration's
// syntax cannot carry.
std::string SkinLinkUrl(std::string url);

}  // namespace launcher::ui
