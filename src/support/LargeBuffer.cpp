#include "support/LargeBuffer.h"

#include "platform/Memory.h"

namespace launcher {
namespace {

using ostlib::sync::lock::ScopedLock;

// Bytes of large buffers the program keeps for reuse: room for the bodies of a few large
// downloads at once (a game movie is about 10 MiB).
constexpr size_t kSharedKeptLimit = 64 * 1024 * 1024;

}  // namespace

LargeBufferPool::LargeBufferPool(size_t keptLimit) : keptLimit(keptLimit) {}

LargeBufferPool::~LargeBufferPool() {
    for (const Kept& buffer : kept) {
        platform::UnmapLargeBuffer(buffer.buffer, buffer.length);
    }
}

LargeBufferPool& LargeBufferPool::Shared() {
    // Never destroyed: containers with static storage may give their buffers back at exit.
    static auto* pool = new LargeBufferPool(kSharedKeptLimit);
    return *pool;
}

void* LargeBufferPool::Take(size_t length) {
    Kept found{nullptr, 0};
    {
        ScopedLock scope(lock);
        auto best = kept.end();
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->length >= length && (best == kept.end() || it->length < best->length)) {
                best = it;
            }
        }
        if (best != kept.end()) {
            found = *best;
            kept.erase(best);
            keptBytes -= found.length;
        }
    }
    if (found.buffer == nullptr) {
        return platform::MapLargeBuffer(length);
    }
    platform::ShrinkLargeBuffer(found.buffer, found.length, length);
    return found.buffer;
}

void LargeBufferPool::GiveBack(void* buffer, size_t length) {
    if (buffer == nullptr) {
        return;
    }
    // Outside the lock: the buffer is nobody else's until it is listed.
    platform::DiscardLargeBufferPages(buffer, length);
    {
        ScopedLock scope(lock);
        if (length <= keptLimit - keptBytes) {
            kept.push_back({buffer, length});
            keptBytes += length;
            return;
        }
    }
    platform::UnmapLargeBuffer(buffer, length);
}

size_t LargeBufferPool::KeptBytes() const {
    ScopedLock scope(lock);
    return keptBytes;
}

}  // namespace launcher
