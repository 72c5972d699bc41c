#pragma once

#include <atomic>
#include <mutex>

#include "platform/WaitableWord.h"

namespace ostlib::sync::lock {

class CBaseLock {
public:
    CBaseLock() = default;
    virtual ~CBaseLock() = default;
    CBaseLock(const CBaseLock&) = delete;
    CBaseLock& operator=(const CBaseLock&) = delete;

    virtual void Lock() = 0;
    // Takes the lock without waiting; nonzero when it was taken.
    virtual int TryLock() = 0;
    virtual void Unlock() = 0;

    // The standard names, so std::lock_guard, std::unique_lock and
    // std::condition_variable_any work with every lock.
    void lock() { Lock(); }
    bool try_lock() { return TryLock() != 0; }
    void unlock() { Unlock(); }
};

// Holds a lock for a scope.
using ScopedLock = std::unique_lock<CBaseLock>;

// A re-entrant lock: the thread holding it may take it again and releases it as often.
class CCSLock : public CBaseLock {
public:
    void Lock() override { mutex.lock(); }
    int TryLock() override { return mutex.try_lock() ? 1 : 0; }
    void Unlock() override { mutex.unlock(); }

private:
    std::recursive_mutex mutex;
};

// A lock that one thread may take and another release: work handed to a thread of its own can
// be handed over with the lock held, so that the thread starting it need not wait for that
// thread to take it. It does not nest. Taking and releasing it while nobody waits costs no
// system call; a thread that waits sleeps on the system's own primitive (WaitableWord).
class CHandOverLock : public CBaseLock {
public:
    void Lock() override {
        int expected = kFree;
        if (state.value.compare_exchange_strong(expected, kHeld, std::memory_order_acquire)) {
            return;
        }
        while (state.value.exchange(kHeldAndAwaited, std::memory_order_acquire) != kFree) {
            state.WaitWhile(kHeldAndAwaited);
        }
    }
    int TryLock() override {
        int expected = kFree;
        const bool taken =
            state.value.compare_exchange_strong(expected, kHeld, std::memory_order_acquire);
        return taken ? 1 : 0;
    }
    void Unlock() override {
        if (state.value.exchange(kFree, std::memory_order_release) == kHeldAndAwaited) {
            state.WakeOne();
        }
    }

private:
    static constexpr int kFree = 0;
    static constexpr int kHeld = 1;
    static constexpr int kHeldAndAwaited = 2;
    launcher::platform::WaitableWord state{kFree};
};

}  // namespace ostlib::sync::lock
