#pragma once

// The display the windows go to.
namespace launcher::platform {

// True when a display server is named in the environment (an X server through DISPLAY, a
// Wayland compositor through WAYLAND_DISPLAY); the server is not contacted.
bool DisplayAvailable();

// True when the program runs with the system administrator's rights (root).
bool RunningAsAdministrator();

}  // namespace launcher::platform
