#pragma once

#include <cstddef>

// Hints to the system about the process's memory.
namespace launcher::platform {

// Asks the system to back the buffer with large pages where it can: a large buffer that is
// about to be filled then takes a few hundred page faults fewer. Only a hint; nothing changes
// for the buffer's use.
void AdviseLargePages(void* buffer, size_t length);

}  // namespace launcher::platform
