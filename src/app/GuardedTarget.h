#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace launcher {

// A callee that one thread may replace while others call it: a front end, a response handler.
// Calls run with no lock held, so a callee may run a message box or a nested event loop, and
// Replace waits until every call on another thread has returned, so the old callee may be
// destroyed once Replace returns. A call on the replacing thread itself (further up its own
// stack) is not waited for.
//
// Target is copyable and tests false when empty (a pointer, a std::function).
template <typename Target>
class GuardedTarget {
public:
    // Calls call(target) unless the target is empty; true when it ran.
    template <typename Call>
    bool Invoke(Call&& call) {
        Target target;
        {
            std::lock_guard guard(mutex);
            if (!current) {
                return false;
            }
            target = current;
            callers.push_back(std::this_thread::get_id());
        }
        struct Leave {
            GuardedTarget& self;
            ~Leave() {
                std::lock_guard guard(self.mutex);
                auto found =
                    std::find(self.callers.begin(), self.callers.end(), std::this_thread::get_id());
                self.callers.erase(found);
                self.left.notify_all();
            }
        } leave{*this};
        std::forward<Call>(call)(target);
        return true;
    }

    void Replace(Target target) {
        std::unique_lock guard(mutex);
        current = std::move(target);
        const std::thread::id self = std::this_thread::get_id();
        left.wait(guard, [&] {
            return std::all_of(callers.begin(), callers.end(),
                               [&](std::thread::id caller) { return caller == self; });
        });
    }

    Target Get() const {
        std::lock_guard guard(mutex);
        return current;
    }

private:
    mutable std::mutex mutex;
    std::condition_variable left;
    Target current{};
    // One entry per call in progress.
    std::vector<std::thread::id> callers;
};

}  // namespace launcher
