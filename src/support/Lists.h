#pragma once

#include <climits>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "support/Lock.h"

namespace ostlib::container {

// A growable array of plain items (pointers in this program).
//
// Growth: Add doubles the capacity when full, starting at 16; AddArray grows to exactly the
// room it needs. SetCapacity never goes below the count. Empty frees the array.
template <class T>
class CBaseList {
    static_assert(std::is_trivially_copyable_v<T>, "items are moved as raw bytes");

public:
    CBaseList() = default;
    virtual ~CBaseList() { std::free(data); }
    CBaseList(const CBaseList&) = delete;
    CBaseList& operator=(const CBaseList&) = delete;

    // Sets count and capacity to 0 and frees the array.
    virtual void Empty() {
        std::free(data);
        data = nullptr;
        capacity = 0;
        count = 0;
    }

    // Resizes the array to n slots, keeping its items; does nothing when n <= Count() or
    // n == Capacity().
    virtual void SetCapacity(int n) {
        if (n <= count || n == capacity) {
            return;
        }
        T* grown = static_cast<T*>(std::realloc(data, sizeof(T) * static_cast<size_t>(n)));
        if (grown == nullptr) {
            return;
        }
        data = grown;
        capacity = n;
    }

    int Count() const { return count; }
    int Capacity() const { return capacity; }
    T* Data() { return data; }
    const T* Data() const { return data; }
    T& operator[](int index) { return data[index]; }
    const T& operator[](int index) const { return data[index]; }

    // Appends one item; false when the array could not grow.
    bool Add(T item) {
        if (count >= capacity) {
            SetCapacity(capacity == 0 ? 16 : 2 * capacity);
            if (count >= capacity) {
                return false;
            }
        }
        data[count++] = item;
        return true;
    }

    // Appends n items in order; false (and nothing added) when n is negative or the array could
    // not grow.
    bool AddArray(const T* items, int n) {
        if (n < 0 || n > INT_MAX - count) {
            return false;
        }
        if (count + n > capacity) {
            SetCapacity(count + n);
            if (count + n > capacity) {
                return false;
            }
        }
        if (n > 0) {
            std::memcpy(data + count, items, sizeof(T) * static_cast<size_t>(n));
            count += n;
        }
        return true;
    }

    // Removes the item at index, moving the later ones down; false for an index out of range.
    bool RemoveAt(int index) {
        if (index < 0 || index >= count) {
            return false;
        }
        std::memmove(data + index, data + index + 1,
                     sizeof(T) * static_cast<size_t>(count - index - 1));
        --count;
        return true;
    }

    // Forgets all items but keeps the array for reuse.
    void Clear() { count = 0; }

protected:
    T* data = nullptr;
    int capacity = 0;
    int count = 0;
};

// A list guarded by a lock that its owner provides (or none). The list takes the lock only in
// the operations that say so; callers take it around their own shared edits.
template <class T>
class CLockList : public CBaseList<T> {
public:
    explicit CLockList(sync::lock::CBaseLock* lock = nullptr) : lock(lock) {}

    sync::lock::CBaseLock* GetLock() const { return lock; }
    void Lock() {
        if (lock != nullptr) {
            lock->Lock();
        }
    }
    void Unlock() {
        if (lock != nullptr) {
            lock->Unlock();
        }
    }

protected:
    sync::lock::CBaseLock* lock;
};

// A list fed by producer threads and owned by one consumer thread. Producers Add to a separate
// append list under the lock; the consumer's Flush moves those items behind the main list's
// items, after which the consumer walks and edits the main list without the lock.
template <class T>
class CQueueList : public CLockList<T> {
public:
    explicit CQueueList(sync::lock::CBaseLock* lock = nullptr) : CLockList<T>(lock) {}

    // Adds an item to the append list; false when that list could not grow.
    bool Add(T item) {
        this->Lock();
        bool added = append.Add(item);
        this->Unlock();
        return added;
    }

    // Moves every pending item to the end of the main list, in the order they were added. The
    // append list keeps its array. When the main list cannot grow, the items stay pending.
    void Flush() {
        this->Lock();
        if (append.Count() > 0 && this->AddArray(append.Data(), append.Count())) {
            append.Clear();
        }
        this->Unlock();
    }

    // The items not yet flushed (the consumer's view for inspection; producers use Add).
    const CBaseList<T>& Pending() const { return append; }

private:
    CBaseList<T> append;
};

}  // namespace ostlib::container
