#pragma once

#include <cstddef>
#include <cstdint>

// What the update and game windows take from the skin, whichever toolkit draws them: entry
// names, sprite records, colours (as the skin's colour values give them, 0x00BBGGRR), places,
// and the numbers of game buttons and settings-menu items.
namespace launcher::ui {

namespace update_window {
inline constexpr char kPictureEntry[] = "config/update.png";
inline constexpr char kStyleEntry[] = "config/style.png";
// Sprite records: the bar's rectangle (left, top, right, bottom), its tile, the close button.
inline constexpr size_t kBarRecord = 16;
inline constexpr size_t kTileRecord = 17;
inline constexpr size_t kCloseRecord = 18;
inline constexpr uint32_t kColorKey = 0xFFFFFF;
inline constexpr uint32_t kStatusColor = 0x2080FF;
inline constexpr uint32_t kPercentColor = 0xFAFFFF;
inline constexpr uint32_t kBarBackground = 0x040B0B;
inline constexpr int kStatusX = 58;
inline constexpr int kStatusY = 52;
// Between the status and a running download's figures on the status line.
inline constexpr int kStatusGap = 12;
// The window's size when its picture is missing.
inline constexpr int kFallbackWidth = 460;
inline constexpr int kFallbackHeight = 120;
}  // namespace update_window

namespace game_window {
inline constexpr char kStyleEntry[] = "config/style.png";
inline constexpr char kLogoEntry[] = "config/logo.png";
// Game button types.
inline constexpr int kLinkButton = 1;
inline constexpr int kCloseButton = 5;
inline constexpr int kMaximizeButton = 6;
inline constexpr int kMinimizeButton = 7;
inline constexpr int kTrayButton = 8;
inline constexpr int kRestoreButton = 10;
inline constexpr int kSettingsButton = 11;
// Settings menu item types; an item's command is kMenuCommandBase + its type.
inline constexpr int kRelaunchMenu = 1;
inline constexpr int kClearCacheMenu = 2;
inline constexpr int kFullScreenMenu = 3;
inline constexpr int kVersionMenu = 4;
inline constexpr int kAutorunMenu = 5;
inline constexpr int kMenuCommandBase = 2034;
}  // namespace game_window

namespace launcher_window {
// Shown where the first web area would be while its page cannot be reached and the skin has no
// "logintexts".
inline constexpr char kLoginPageUnreachable[] = "Cannot reach the login page. Trying again...";
}  // namespace launcher_window

}  // namespace launcher::ui
