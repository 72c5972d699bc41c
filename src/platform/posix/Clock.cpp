/*
 * Reads the system clocks: a cheap monotonic millisecond counter that wraps, and the local
 * wall-clock time as text to the millisecond.
 */
#include "platform/Clock.h"

#include <time.h>

#include <cstdio>
#include <ctime>

namespace launcher::platform {

uint32_t MillisecondCounter() {
    // The time of the last timer tick: no read of the hardware clock.
    timespec now;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    // Cut to 32 bits, the counter wraps after 2^32 ms, about 49.7 days.
    uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

std::string LocalTimestamp() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    char text[48];
    size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    // The date and time take 19 characters, which leaves room in the 48 for the dot and three
    // millisecond digits.
    std::snprintf(text + length, sizeof text - length, ".%03d",
                  static_cast<int>(now.tv_nsec / 1000000));
    return text;
}

}  // namespace launcher::platform
