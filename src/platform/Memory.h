#pragma once

#include <cstddef>
#include <new>

// Memory for large buffers.
namespace launcher::platform {

// Buffers of at least this many bytes are mapped on their own (MapLargeBuffer).
constexpr size_t kLargeBufferFrom = 2 * 1024 * 1024;

// Maps zeroed memory for a large buffer that is about to be filled: on Linux aligned to, and
// advised for, large pages, so that filling 10 MiB takes a handful of page faults instead of
// 2,560. Returns null when the system has no memory left. Give it back with UnmapLargeBuffer and
// the same length.
void* MapLargeBuffer(size_t length);
void UnmapLargeBuffer(void* buffer, size_t length);

// An allocator for byte containers that may grow large (a downloaded body): blocks from
// kLargeBufferFrom bytes up come from MapLargeBuffer, smaller ones from operator new.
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
        void* buffer = MapLargeBuffer(bytes);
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
            UnmapLargeBuffer(buffer, bytes);
        }
    }

    template <typename U>
    bool operator==(const LargeBufferAllocator<U>& /*other*/) const {
        return true;
    }
};

}  // namespace launcher::platform
