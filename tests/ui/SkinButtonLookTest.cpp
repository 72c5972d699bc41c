/*
 * Checks the pure choice of the picture a skin button draws for its state, and two small helpers
 * for skin links and draw modes. Both structs are filled positionally; judging by the case names,
 * SkinButtonState's four flags read enabled, pressed, hovered and focused.
 */
#include "ui/model/SkinButtonLook.h"

#include <gtest/gtest.h>

namespace {

using launcher::ui::ChooseSkinPicture;
using launcher::ui::SkinButtonState;
using launcher::ui::SkinPicture;
using launcher::ui::SkinPictureSet;

// The order of precedence is disabled, pressed, hovered, focused, then normal; a missing picture
// falls back to kNormal, and with no normal picture either to kFace.
TEST(SkinButtonLookTest, PictureForEachState) {
    const SkinPictureSet all{true, true, true, true, true};
    const SkinPictureSet normalAndDown{true, true, false, false, false};
    const SkinPictureSet none{};
    const struct {
        const char* name;
        SkinButtonState state;
        SkinPictureSet pictures;
        SkinPicture expected;
    } cases[] = {
        {"idle", {}, all, SkinPicture::kNormal},
        {"hovered", {true, false, true, false}, all, SkinPicture::kOver},
        {"hovered without over picture",
         {true, false, true, false},
         normalAndDown,
         SkinPicture::kNormal},
        {"pressed wins over hover", {true, true, true, true}, all, SkinPicture::kDown},
        {"focused", {true, false, false, true}, all, SkinPicture::kFocus},
        {"hover wins over focus", {true, false, true, true}, all, SkinPicture::kOver},
        {"disabled", {false, true, true, true}, all, SkinPicture::kDisabled},
        {"disabled falls back to normal",
         {false, false, false, false},
         normalAndDown,
         SkinPicture::kNormal},
        {"no pictures: button face", {}, none, SkinPicture::kFace},
        {"pressed without down picture", {true, true, false, false}, none, SkinPicture::kFace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseSkinPicture(c.state, c.pictures), c.expected);
    }
}

TEST(SkinButtonLookTest, LinkAndDrawMode) {
    // Every ";" in the link becomes "&"; everything else is kept.
    EXPECT_EQ(launcher::ui::SkinLinkUrl("http://x/?a=1;b=2;c"), "http://x/?a=1&b=2&c");
    // Out-of-range draw modes are clamped: below 0 gives kCopy, 1 is kStretch, and anything above
    // the last mode gives kTile.
    EXPECT_EQ(launcher::ui::ClampDrawMode(-4), launcher::ui::SkinDrawMode::kCopy);
    EXPECT_EQ(launcher::ui::ClampDrawMode(1), launcher::ui::SkinDrawMode::kStretch);
    EXPECT_EQ(launcher::ui::ClampDrawMode(9), launcher::ui::SkinDrawMode::kTile);
}

}  // namespace
