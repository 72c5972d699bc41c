/*
 * Reads this process's resident page count from the second field of /proc/self/statm and
 * multiplies it by the page size.
 */
#include "common/Memory.h"

#include <unistd.h>

#include <fstream>

namespace testing_support {

size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t totalPages = 0;
    size_t residentPages = 0;
    if (!(statm >> totalPages >> residentPages)) {
        return 0;
    }
    return residentPages * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace testing_support
