#include "platform/Memory.h"

#include <windows.h>

namespace launcher::platform {

// Windows backs memory with large pages only when it is allocated so (MEM_LARGE_PAGES, which
// needs the right to lock pages in memory that users seldom have). A mapping of its own still
// keeps a large buffer out of the heap, which gives it back whole when it is freed.
void* MapLargeBuffer(size_t length) {
    return ::VirtualAlloc(nullptr, length, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void UnmapLargeBuffer(void* buffer, size_t /*length*/) {
    if (buffer != nullptr) {
        ::VirtualFree(buffer, 0, MEM_RELEASE);
    }
}

// The region stays reserved as mapped; the pages beyond newLength are decommitted and released
// with the rest by UnmapLargeBuffer.
void ShrinkLargeBuffer(void* buffer, size_t length, size_t newLength) {
    SYSTEM_INFO system;
    ::GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    const size_t kept = (newLength + page - 1) / page * page;
    const size_t size = (length + page - 1) / page * page;
    if (buffer != nullptr && kept < size) {
        ::VirtualFree(static_cast<char*>(buffer) + kept, size - kept, MEM_DECOMMIT);
    }
}

void DiscardLargeBufferPages(void* buffer, size_t length) {
    if (buffer != nullptr && length > 0) {
        ::VirtualAlloc(buffer, length, MEM_RESET, PAGE_READWRITE);
    }
}

}  // namespace launcher::platform
