#include "platform/Compositing.h"

namespace launcher::platform {

bool X11CompositingManagerRunning() {
    // There is no X server; the desktop window manager of Windows composes translucent windows
    // itself.
    return false;
}

}  // namespace launcher::platform
