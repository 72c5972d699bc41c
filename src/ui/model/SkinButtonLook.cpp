/*
 * Picks the picture a skin button shows from its state and the pictures it was given, clamps a
 * draw mode and rewrites a skin link's separators.
 */
#include "ui/model/SkinButtonLook.h"

#include <algorithm>

namespace launcher::ui {

SkinPicture ChooseSkinPicture(const SkinButtonState& state, const SkinPictureSet& pictures) {
    if (!state.enabled) {
        if (pictures.disabled) {
            return SkinPicture::kDisabled;
        }
        return pictures.normal ? SkinPicture::kNormal : SkinPicture::kFace;
    }
    if (state.pressed) {
        // Pressed never falls through to hover or focus: without a down picture the face colour is
        // painted.
        return pictures.down ? SkinPicture::kDown : SkinPicture::kFace;
    }
    if (state.hovering && pictures.over) {
        return SkinPicture::kOver;
    }
    if (state.focused && pictures.focus) {
        return SkinPicture::kFocus;
    }
    return pictures.normal ? SkinPicture::kNormal : SkinPicture::kFace;
}

SkinDrawMode ClampDrawMode(int mode) {
    // Example: -1 gives kCopy, 5 gives kTile.
    return static_cast<SkinDrawMode>(std::clamp(mode, 0, 2));
}

std::string SkinLinkUrl(std::string url) {
    std::replace(url.begin(), url.end(), ';', '&');
    return url;
}

}  // namespace launcher::ui
