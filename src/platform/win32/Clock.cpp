/*
 * Reads the system clock in two ways: a millisecond counter since system start, and the local
 * wall-clock time as text.
 */
#include "platform/Clock.h"

#include "WindowsApi.h"

#include <cstdio>

namespace launcher::platform {

uint32_t MillisecondCounter() {
    // Milliseconds since the system started, in 32 bits.
    return static_cast<uint32_t>(::GetTickCount());
}

std::string LocalTimestamp() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    char text[48];
    // Zero-padded year-month-day hour:minute:second.milliseconds, which is 23 characters and fits
    // well inside the buffer.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    return text;
}

}  // namespace launcher::platform
