#pragma once

#include <mutex>
#include <semaphore>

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
// thread to take it. It does not nest.
class CHandOverLock : public CBaseLock {
public:
    void Lock() override { semaphore.acquire(); }
    int TryLock() override { return semaphore.try_acquire() ? 1 : 0; }
    void Unlock() override { semaphore.release(); }

private:
    std::binary_semaphore semaphore{1};
};

}  // namespace ostlib::sync::lock
