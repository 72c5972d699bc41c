#pragma once

#include <memory>

#include "platform/GlobalHotKey.h"

namespace launcher {

// The boss key: Home without modifiers, taken system-wide, so that it hides and shows the game
// window while another program has the focus. Nothing when it cannot be had (no X server, a
// Wayland-only session, another program holds the key); the reason is logged, once for each
// reason in a row, so that a caller may try again as often as it likes.
std::unique_ptr<platform::GlobalHotKey> GrabBossKey();

}  // namespace launcher
