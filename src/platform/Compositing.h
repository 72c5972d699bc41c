#pragma once

// What the windows' looks depend on (a piece of the desktop front end alone: the program without
// windows never loads the display server's library).
namespace launcher::platform {

// True when the X server named by DISPLAY runs a compositing manager on its default screen, so
// that translucent windows blend with what lies under them. False without an X server, under
// Wayland only (where the compositor always blends), or when the server cannot be reached.
bool X11CompositingManagerRunning();

}  // namespace launcher::platform
