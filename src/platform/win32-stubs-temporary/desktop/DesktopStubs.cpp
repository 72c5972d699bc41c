// TEMPORARY stand-ins for the Windows implementation of the desktop front end's platform pieces,
// used only while src/platform/win32/desktop/ is empty; see ../TemporaryStubs.cpp.

#include "platform/Compositing.h"
#include "platform/GlobalHotKey.h"

namespace launcher::platform {

bool X11CompositingManagerRunning() {
    return false;
}

struct GlobalHotKey::Connection {};
std::unique_ptr<GlobalHotKey> GlobalHotKey::GrabHomeKey(std::string* whyNot) {
    if (whyNot != nullptr) {
        *whyNot = "not implemented";
    }
    return nullptr;
}
GlobalHotKey::~GlobalHotKey() = default;
int GlobalHotKey::EventFd() const {
    return -1;
}
int GlobalHotKey::TakePresses() {
    return 0;
}
bool GlobalHotKey::Connected() const {
    return false;
}

}  // namespace launcher::platform
