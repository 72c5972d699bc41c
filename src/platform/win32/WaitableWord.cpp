#include "platform/WaitableWord.h"

#include "WindowsApi.h"

namespace launcher::platform {

namespace {

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*),
              "the header keeps one pointer for each");

PSRWLOCK AsLock(void*& slot) {
    return reinterpret_cast<PSRWLOCK>(&slot);
}

PCONDITION_VARIABLE AsCondition(void*& slot) {
    return reinterpret_cast<PCONDITION_VARIABLE>(&slot);
}

}  // namespace

// A waiter checks the word under the sleep lock and releases it only by going to sleep on the
// condition variable, in one step. A waker takes the sleep lock after changing the word, so a
// waiter that saw the old value is asleep by then, and the wake-up finds it.
void WaitableWord::WaitWhile(int expected) {
    ::AcquireSRWLockExclusive(AsLock(sleepLock_));
    while (value.load(std::memory_order_relaxed) == expected) {
        ::SleepConditionVariableSRW(AsCondition(sleepCondition_), AsLock(sleepLock_), INFINITE, 0);
    }
    ::ReleaseSRWLockExclusive(AsLock(sleepLock_));
}

void WaitableWord::WakeOne() {
    ::AcquireSRWLockExclusive(AsLock(sleepLock_));
    ::ReleaseSRWLockExclusive(AsLock(sleepLock_));
    ::WakeConditionVariable(AsCondition(sleepCondition_));
}

}  // namespace launcher::platform
