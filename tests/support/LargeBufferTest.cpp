#include "support/LargeBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

using launcher::LargeBufferPool;

namespace {

constexpr size_t kMiB = 1024 * 1024;

uint8_t* Take(LargeBufferPool& pool, size_t length) {
    auto* buffer = static_cast<uint8_t*>(pool.Take(length));
    if (buffer != nullptr) {
        // Writable to its last byte, whatever it held before.
        std::fill(buffer, buffer + length, uint8_t{0x3c});
    }
    return buffer;
}

}  // namespace

// A buffer given back serves the next one that fits: the smallest long enough, cut to the new
// length; a longer one than any kept is mapped anew.
TEST(LargeBufferPool, KeptBuffersServeTheNextOnesThatFit) {
    LargeBufferPool pool(32 * kMiB);
    uint8_t* four = Take(pool, 4 * kMiB);
    uint8_t* eight = Take(pool, 8 * kMiB);
    ASSERT_NE(four, nullptr);
    ASSERT_NE(eight, nullptr);
    pool.GiveBack(eight, 8 * kMiB);
    pool.GiveBack(four, 4 * kMiB);
    EXPECT_EQ(pool.KeptBytes(), 12 * kMiB);

    uint8_t* three = Take(pool, 3 * kMiB + 5);
    EXPECT_EQ(three, four);
    EXPECT_EQ(pool.KeptBytes(), 8 * kMiB);
    uint8_t* nine = Take(pool, 9 * kMiB);
    ASSERT_NE(nine, nullptr);
    EXPECT_NE(nine, eight);
    uint8_t* five = Take(pool, 5 * kMiB);
    EXPECT_EQ(five, eight);
    EXPECT_EQ(pool.KeptBytes(), 0U);

    pool.GiveBack(three, 3 * kMiB + 5);
    pool.GiveBack(nine, 9 * kMiB);
    pool.GiveBack(five, 5 * kMiB);
    EXPECT_EQ(pool.KeptBytes(), 17 * kMiB + 5);
}

// The pool keeps no more than its limit: a buffer that does not fit in what is left is unmapped.
TEST(LargeBufferPool, KeepsNoMoreThanItsLimit) {
    LargeBufferPool pool(10 * kMiB);
    const struct {
        size_t length;
        size_t keptAfter;
    } steps[] = {
        {12 * kMiB, 0},         // longer than the limit
        {6 * kMiB, 6 * kMiB},   // kept
        {5 * kMiB, 6 * kMiB},   // no room left for it
        {4 * kMiB, 10 * kMiB},  // fills the limit exactly
        {2 * kMiB, 10 * kMiB},
    };
    std::vector<std::pair<uint8_t*, size_t>> taken;
    for (const auto& step : steps) {
        taken.emplace_back(Take(pool, step.length), step.length);
        ASSERT_NE(taken.back().first, nullptr);
    }
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        pool.GiveBack(taken[i].first, taken[i].second);
        EXPECT_EQ(pool.KeptBytes(), steps[i].keptAfter);
    }
}

// Threads taking and giving back at once never get the same buffer: each finds its own pattern
// intact after the others have written theirs.
TEST(LargeBufferPool, ThreadsNeverShareABuffer) {
    LargeBufferPool pool(16 * kMiB);
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::vector<int> damaged(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&pool, &damaged, t] {
            for (int round = 0; round < kRounds; ++round) {
                const size_t length = (2 + (t + round) % 3) * kMiB + 4096 * round;
                auto* buffer = static_cast<uint8_t*>(pool.Take(length));
                if (buffer == nullptr) {
                    ++damaged[t];
                    continue;
                }
                const auto mark = static_cast<uint8_t>(t * kRounds + round);
                std::fill(buffer, buffer + length, mark);
                std::this_thread::yield();
                damaged[t] +=
                    std::all_of(buffer, buffer + length, [mark](uint8_t b) { return b == mark; })
                        ? 0
                        : 1;
                pool.GiveBack(buffer, length);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(damaged, std::vector<int>(kThreads, 0));
    EXPECT_LE(pool.KeptBytes(), 16 * kMiB);
}

// A container grows through large blocks, some of them kept ones, and keeps every byte.
TEST(LargeBufferAllocator, GrowingContainerKeepsItsBytes) {
    using Bytes = std::vector<uint8_t, launcher::LargeBufferAllocator<uint8_t>>;
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Bytes bytes;
        for (size_t i = 0; i < 9 * kMiB; ++i) {
            bytes.push_back(static_cast<uint8_t>(i * 7 + i / 4099));
        }
        size_t wrong = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            wrong += bytes[i] == static_cast<uint8_t>(i * 7 + i / 4099) ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0U);
    }
}
