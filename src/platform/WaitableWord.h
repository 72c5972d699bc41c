#pragma once

#include <atomic>

namespace launcher::platform {

// A 32-bit word that threads can sleep on until another thread changes it and wakes them: the
// building block of the support library's locks. On Linux it is a futex; on Windows a slim
// reader/writer lock with a condition variable, which every system from Vista on has
// (WaitOnAddress needs Windows 8). The C++ library's atomic wait is not used: mingw-w64's
// libstdc++ falls back there to one pool of waiters shared by every address, in which a wake-up
// meant for one waiter can be lost and the waiter sleeps for ever.
//
// Changing the word and waking costs no system call on either system; only WaitWhile and WakeOne
// enter the system, so a lock calls them only when a thread waits.
class WaitableWord {
public:
    explicit WaitableWord(int initial) : value(initial) {}
    WaitableWord(const WaitableWord&) = delete;
    WaitableWord& operator=(const WaitableWord&) = delete;

    // The word: read and change it with the atomic's own operations.
    std::atomic<int> value;

    // Sleeps while the word holds `expected`; returns at once when it holds something else. May
    // also return while it still holds `expected`, so callers check again in a loop.
    void WaitWhile(int expected);

    // Wakes one thread sleeping in WaitWhile, if any. Call it after changing the word: a thread
    // that saw the old value is then either woken or sees the new one.
    void WakeOne();

private:
#ifdef _WIN32
    // The system's SRWLOCK and CONDITION_VARIABLE, one pointer each; both start as all zeros.
    void* sleepLock_ = nullptr;
    void* sleepCondition_ = nullptr;
#endif
};

}  // namespace launcher::platform
