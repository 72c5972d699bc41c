#include "platform/WaitableWord.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace launcher::platform {

namespace {

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "the futex is the atomic's own int");

long Futex(std::atomic<int>& word, int operation, int value) {
    return ::syscall(SYS_futex, reinterpret_cast<int*>(&word), operation | FUTEX_PRIVATE_FLAG,
                     value, nullptr, nullptr, 0);
}

}  // namespace

void WaitableWord::WaitWhile(int expected) {
    // The kernel compares the word with `expected` and sleeps in one step; EAGAIN (changed
    // meanwhile) and EINTR (a signal) both send the caller back to its check.
    Futex(value, FUTEX_WAIT, expected);
}

void WaitableWord::WakeOne() {
    Futex(value, FUTEX_WAKE, 1);
}

}  // namespace launcher::platform
