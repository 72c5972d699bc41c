#include "platform/Memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace launcher::platform {

void AdviseLargePages(void* buffer, size_t length) {
#ifdef MADV_HUGEPAGE
    // The advice takes whole pages: the ones that lie inside the buffer.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<uintptr_t>(buffer);
    const uintptr_t first = (start + page - 1) & ~(page - 1);
    const uintptr_t end = (start + length) & ~(page - 1);
    if (end > first) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
    }
#else
    (void)buffer;
    (void)length;
#endif
}

}  // namespace launcher::platform
