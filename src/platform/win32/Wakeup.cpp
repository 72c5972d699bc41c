#include "platform/Wakeup.h"

#include "WindowsApi.h"

// An auto-reset event: Wake sets it, a returning wait resets it, and with it every wake-up made
// before. Setting an event is allowed on any thread, also on the one the system runs console
// control handlers on.
namespace launcher::platform {

Wakeup::Wakeup() : handle_(win32::FromHandle(::CreateEventW(nullptr, FALSE, FALSE, nullptr))) {}

Wakeup::~Wakeup() {
    if (IsValid()) {
        ::CloseHandle(win32::ToHandle(handle_));
    }
}

bool Wakeup::IsValid() const {
    return handle_ != 0;
}

void Wakeup::Wake() {
    if (IsValid()) {
        ::SetEvent(win32::ToHandle(handle_));
    }
}

bool Wakeup::Wait(int timeoutMs) {
    if (!IsValid()) {
        return false;
    }
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    return ::WaitForSingleObject(win32::ToHandle(handle_), limit) == WAIT_OBJECT_0;
}

}  // namespace launcher::platform
