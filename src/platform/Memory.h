#pragma once

#include <cstddef>

// Memory for large buffers.
namespace launcher::platform {

// Maps zeroed memory for a large buffer that is about to be filled: on Linux aligned to, and
// advised for, large pages, so that filling 10 MiB takes a handful of page faults instead of
// 2,560. Returns null when the system has no memory left. Give it back with UnmapLargeBuffer and
// the same length.
void* MapLargeBuffer(size_t length);
void UnmapLargeBuffer(void* buffer, size_t length);
// Gives back the part of a mapped buffer beyond newLength (at most length); from then on the
// buffer's length is newLength.
void ShrinkLargeBuffer(void* buffer, size_t length, size_t newLength);
// Lets the system take the buffer's pages when it runs short of memory: the buffer stays mapped
// and usable, but what it held may read as zeros or as the old bytes until it is written again.
void DiscardLargeBufferPages(void* buffer, size_t length);

}  // namespace launcher::platform
