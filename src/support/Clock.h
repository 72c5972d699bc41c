#pragma once

#include <cstdint>

namespace ostlib {

// Milliseconds since the process started, continuing across the wrap of the system's 32-bit
// millisecond counter. Any thread may call it.
uint64_t GetTick64();

// Replaces the 32-bit counter behind GetTick64 (null restores the system's) and restarts the
// clock at 0 from the source's current value. For tests that drive the counter by hand.
void SetTickSourceForTesting(uint32_t (*source)());

}  // namespace ostlib
