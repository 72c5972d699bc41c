#include "platform/Wakeup.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace launcher::platform {

Wakeup::Wakeup() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Wakeup::~Wakeup() {
    if (IsValid()) {
        ::close(static_cast<int>(handle_));
    }
}

bool Wakeup::IsValid() const {
    return handle_ >= 0;
}

void Wakeup::Wake() {
    if (!IsValid()) {
        return;
    }
    const int saved = errno;  // a signal handler must leave errno as it found it
    const uint64_t one = 1;
    ssize_t ignored = ::write(static_cast<int>(handle_), &one, sizeof one);
    (void)ignored;  // a full counter wakes the waiter all the same
    errno = saved;
}

bool Wakeup::Wait(int timeoutMs) {
    if (!IsValid()) {
        return false;
    }
    pollfd waitFor{static_cast<int>(handle_), POLLIN, 0};
    if (::poll(&waitFor, 1, timeoutMs < 0 ? -1 : timeoutMs) <= 0) {
        return false;  // timed out, or interrupted by a signal: the caller looks again
    }
    uint64_t count = 0;
    return ::read(static_cast<int>(handle_), &count, sizeof count) == sizeof count;
}

}  // namespace launcher::platform
