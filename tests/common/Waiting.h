#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string_view>
#include <thread>

namespace testing_support {

// How long a test waits for something that is bound to happen: a guard against a hanging test,
// not a speed check, so it leaves room for a machine that is busy with other builds.
inline constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(60);

// Polls until done() holds; false when it still does not at the limit. done() may have effects
// (dispatch, read a socket): it is called again and again until then.
template <typename Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds limit = kWaitLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits until the file holds exactly expected. A file that another process writes exists from
// the moment it is opened, before a byte is in it: its content, not its existence, says that
// the writer is done. On failure the message shows what the file held last.
testing::AssertionResult FileComesToHold(const std::filesystem::path& path,
                                         std::string_view expected,
                                         std::chrono::milliseconds limit = kWaitLimit);

}  // namespace testing_support
