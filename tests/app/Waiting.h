#pragma once

#include <chrono>
#include <thread>

namespace app_testing {

// Polls until done() holds; false when it still does not after a minute. A guard against a
// hanging test, not a speed check.
template <typename Condition>
bool WaitUntil(Condition done) {
    for (int i = 0; i < 2400; ++i) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}

}  // namespace app_testing
