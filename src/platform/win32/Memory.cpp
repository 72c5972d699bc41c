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

}  // namespace launcher::platform
