#include "app/GuardedTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace {

using launcher::GuardedTarget;
using Callee = std::function<void()>;

// Once Replace returns, the old callee is not running on another thread any more, so its
// owner may destroy it.
TEST(GuardedTargetTest, ReplaceWaitsForCallsOnOtherThreads) {
    GuardedTarget<Callee> target;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    target.Replace([&] {
        entered.set_value();
        released.wait();
        finished = true;
    });
    std::thread caller([&] { target.Invoke([](const Callee& callee) { callee(); }); });
    entered.get_future().wait();

    auto replaced = std::async(std::launch::async, [&] { target.Replace({}); });
    EXPECT_EQ(replaced.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    release.set_value();
    replaced.wait();
    EXPECT_TRUE(finished);
    caller.join();
    EXPECT_FALSE(target.Invoke([](const Callee&) {}));
}

// A callee may run a nested loop that calls in again or replaces the target on its own
// thread: no lock is held while it runs.
TEST(GuardedTargetTest, CalleeMayCallInAndReplaceOnItsOwnThread) {
    GuardedTarget<Callee> target;
    int depth = 0;
    target.Replace([&] {
        if (++depth == 1) {
            target.Invoke([](const Callee& callee) { callee(); });
            target.Replace({});
        }
    });
    EXPECT_TRUE(target.Invoke([](const Callee& callee) { callee(); }));
    EXPECT_EQ(depth, 2);
    EXPECT_FALSE(target.Get());
}

}  // namespace
