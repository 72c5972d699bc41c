#include "platform/Memory.h"

namespace launcher::platform {

// Windows backs memory with large pages only when it is allocated so (VirtualAlloc with
// MEM_LARGE_PAGES, which needs the right to lock pages in memory that users seldom have); it
// takes no advice for memory that exists already. The hint is left unused.
void AdviseLargePages(void* /*buffer*/, size_t /*length*/) {}

}  // namespace launcher::platform
