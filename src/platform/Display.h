#pragma once

// The display the windows go to.
namespace launcher::platform {

// True when a display server is named in the environment (an X server through DISPLAY, a
// Wayland compositor through WAYLAND_DISPLAY); the server is not contacted.
bool DisplayAvailable();

// True when the X server named by DISPLAY runs a compositing manager on its default screen, so
// that translucent windows blend with what lies under them. False without an X server, under
// Wayland only (where the compositor always blends), or when the server cannot be reached.
bool X11CompositingManagerRunning();

// True when the program runs with the system administrator's rights (root).
bool RunningAsAdministrator();

}  // namespace launcher::platform
