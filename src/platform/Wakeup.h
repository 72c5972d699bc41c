#pragma once

#include <cstdint>

namespace launcher::platform {

// Wakes one waiting thread from any thread, or from a signal handler.
class Wakeup {
public:
    Wakeup();
    ~Wakeup();
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    // False when the system could not provide one; Wait then returns at once.
    bool IsValid() const;

    // Makes the current or the next Wait return true. Async-signal-safe.
    void Wake();

    // Waits until woken or until timeoutMs milliseconds have passed (negative: no limit), and
    // takes every wake-up made so far. True when woken.
    bool Wait(int timeoutMs);

private:
    std::intptr_t handle_;  // the operating system's handle
};

}  // namespace launcher::platform
