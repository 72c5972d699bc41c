#pragma once

#include <cstdint>
#include <string>

namespace launcher::platform {

// The system's millisecond counter in 32 bits; it wraps after about 49.7 days.
uint32_t MillisecondCounter();

// The local date and time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimestamp();

}  // namespace launcher::platform
