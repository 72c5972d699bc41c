#pragma once

#include <cstdint>
#include <string>

namespace launcher::platform {

// The system's millisecond counter in 32 bits; it wraps after about 49.7 days. It moves with
// the system's timer tick, in steps of up to kMillisecondCounterStepMs (as Windows' tick count
// always has), which makes it cheap to read: the resource server reads it several times per
// request.
uint32_t MillisecondCounter();
constexpr uint32_t kMillisecondCounterStepMs = 16;

// The local date and time as "YYYY-MM-DD HH:MM:SS.mmm".
std::string LocalTimestamp();

}  // namespace launcher::platform
