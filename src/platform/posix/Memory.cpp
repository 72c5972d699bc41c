#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace launcher::platform {

namespace {

// The size of a large page on the machines we run on (x86-64 and ARM64 with 4 KiB pages).
constexpr uintptr_t kLargePage = 2 * 1024 * 1024;

uintptr_t RoundUp(uintptr_t value, uintptr_t unit) {
    return (value + unit - 1) & ~(unit - 1);
}

uintptr_t PageRounded(size_t length) {
    return RoundUp(length, static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE)));
}

}  // namespace

void* MapLargeBuffer(size_t length) {
    const uintptr_t size = PageRounded(length);
    // A large page backs only a whole aligned 2 MiB of a mapping: map a large page more than
    // asked, keep the aligned part and give back the rest.
    const uintptr_t mapped = size + kLargePage;
    if (mapped < size) {
        return nullptr;
    }
    void* map = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<uintptr_t>(map);
    const uintptr_t aligned = RoundUp(start, kLargePage);
    if (aligned > start) {
        ::munmap(map, aligned - start);
    }
    const uintptr_t tail = start + mapped - (aligned + size);
    if (tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    }
#ifdef MADV_HUGEPAGE
    // Only a hint: without large pages the buffer works the same.
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void UnmapLargeBuffer(void* buffer, size_t length) {
    if (buffer != nullptr) {
        ::munmap(buffer, PageRounded(length));
    }
}

void ShrinkLargeBuffer(void* buffer, size_t length, size_t newLength) {
    const uintptr_t kept = PageRounded(newLength);
    const uintptr_t size = PageRounded(length);
    if (buffer != nullptr && kept < size) {
        ::munmap(static_cast<char*>(buffer) + kept, size - kept);
    }
}

void DiscardLargeBufferPages(void* buffer, size_t length) {
#ifdef MADV_FREE
    // The pages stay until the system needs them; written again before that, they cost no
    // page fault.
    if (buffer != nullptr) {
        ::madvise(buffer, PageRounded(length), MADV_FREE);
    }
#else
    (void)buffer;
    (void)length;
#endif
}

}  // namespace launcher::platform
