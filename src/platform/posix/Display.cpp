/*
 * Tells whether an X11 or Wayland display variable is set, and whether the effective user is root.
 */
#include "platform/Display.h"

#include <unistd.h>

#include <cstdlib>

namespace launcher::platform {
namespace {

// A variable set to an empty string counts as unset.
bool EnvironmentNames(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool DisplayAvailable() {
    return EnvironmentNames("DISPLAY") || EnvironmentNames("WAYLAND_DISPLAY");
}

bool RunningAsAdministrator() {
    return geteuid() == 0;
}

}  // namespace launcher::platform
