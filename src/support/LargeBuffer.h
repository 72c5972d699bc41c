#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "support/Lock.h"

// Memory for buffers that may grow large (a downloaded body).
namespace launcher {

// Buffers of at least this many bytes are mapped on their own.
constexpr size_t kLargeBufferFrom = 2 * 1024 * 1024;

// Large buffers mapped on their own (platform::MapLargeBuffer), of which those given back are
// kept, up to a number of bytes, for the next ones: a fresh page costs a page fault and the
// clearing of its bytes, on virtual machines many microseconds, and a download of 10 MiB fills
// 10 MiB of them. Kept buffers may be taken by the system when it runs short of memory
// (platform::DiscardLargeBufferPages). Any thread.
class LargeBufferPool {
public:
    // Keeps at most keptLimit bytes of buffers given back.
    explicit LargeBufferPool(size_t keptLimit);
    ~LargeBufferPool();
    LargeBufferPool(const LargeBufferPool&) = delete;
    LargeBufferPool& operator=(const LargeBufferPool&) = delete;

    // The pool of the program's large buffers.
    static LargeBufferPool& Shared();

    // A buffer of length bytes: the smallest kept one that is long enough, cut to length, or a
    // newly mapped one. What a kept buffer holds is undefined. Null when the system has no
    // memory left.
    void* Take(size_t length);
    // Gives back a buffer from Take with the same length: kept while there is room, else
    // unmapped.
    void GiveBack(void* buffer, size_t length);

    // Bytes of the buffers kept now.
    size_t KeptBytes() const;

private:
    struct Kept {
        void* buffer;
        size_t length;
    };

    const size_t keptLimit;
    mutable ostlib::sync::lock::CCSLock lock;
    std::vector<Kept> kept;
    size_t keptBytes = 0;
};

// An allocator for byte containers that may grow large: blocks from kLargeBufferFrom bytes up
// come from the shared LargeBufferPool, smaller ones from operator new.
template <typename T>
struct LargeBufferAllocator {
    using value_type = T;

    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>& /*other*/) {}

    T* allocate(size_t count) {
        if (count > static_cast<size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const size_t bytes = count * sizeof(T);
        if (bytes < kLargeBufferFrom) {
            return static_cast<T*>(::operator new(bytes));
        }
        void* buffer = LargeBufferPool::Shared().Take(bytes);
        if (buffer == nullptr) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(buffer);
    }

    void deallocate(T* buffer, size_t count) {
        const size_t bytes = count * sizeof(T);
        if (bytes < kLargeBufferFrom) {
            ::operator delete(buffer);
        } else {
            LargeBufferPool::Shared().GiveBack(buffer, bytes);
        }
    }

    template <typename U>
    bool operator==(const LargeBufferAllocator<U>& /*other*/) const {
        return true;
    }
};

}  // namespace launcher
