#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "support/Clock.h"

using ostlib::GetTick64;
using ostlib::SetTickSourceForTesting;

namespace {

std::atomic<uint32_t> counter{0};

uint32_t FakeCounter() {
    return counter.load();
}

// Drives GetTick64 from a counter the test sets by hand.
class FakeTicks : public ::testing::Test {
protected:
    void Start(uint32_t at) {
        counter = at;
        SetTickSourceForTesting(FakeCounter);
    }
    void TearDown() override { SetTickSourceForTesting(nullptr); }
};

TEST_F(FakeTicks, KeepsRisingAcrossTheWrapOfTheCounter) {
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    struct Step {
        uint32_t counter;
        uint64_t tick;
    };
    Start(0xFFFFFF00u);
    for (Step s : {Step{0xFFFFFF00u, 0}, Step{0xFFFFFFFFu, 0xFF}, Step{0, 0x100}, Step{0x10, 0x110},
                   Step{0x10, 0x110}, Step{0xFFFFFF00u, kWrap}, Step{5, kWrap + 0x105},
                   Step{0xFFFFFEFFu, 2 * kWrap - 1}}) {
        counter = s.counter;
        EXPECT_EQ(GetTick64(), s.tick) << std::hex << s.counter;
    }
}

TEST_F(FakeTicks, StartsAtZeroFromWhereverTheCounterIs) {
    for (uint32_t at : {0u, 1000u, 0x80000000u, 0xFFFFFFFFu}) {
        Start(at);
        EXPECT_EQ(GetTick64(), 0u) << at;
        counter = at + 250;
        EXPECT_EQ(GetTick64(), 250u) << at;
    }
}

// A counter that moves 2^28 on every reading and so wraps every 16 readings, so that readers
// on two threads race across a wrap again and again.
constexpr uint32_t kStride = 1u << 28;
std::atomic<uint64_t> readings{0};

uint32_t StridingCounter() {
    return static_cast<uint32_t>(readings.fetch_add(1) * kStride + 5);
}

TEST(RacingTicks, EveryWrapCountsOnceAndNoReaderSeesTimeGoBack) {
    constexpr int kThreads = 2;
    constexpr int kCalls = 100000;
    readings = 0;
    SetTickSourceForTesting(StridingCounter);
    std::atomic<int> ready{0};
    std::vector<char> monotonic(kThreads, 1);  // not vector<bool>: one byte per thread
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            uint64_t last = 0;
            for (int i = 0; i < kCalls; ++i) {
                uint64_t now = GetTick64();
                if (now < last) {
                    monotonic[t] = 0;
                }
                last = now;
            }
        });
    }
    for (std::thread& t : readers) {
        t.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(monotonic[t]) << "thread " << t;
    }
    // The clock still equals the time the counter moved since the start.
    uint64_t tick = GetTick64();
    EXPECT_EQ(tick, (readings.load() - 1) * kStride);
    SetTickSourceForTesting(nullptr);
}

TEST(SystemTicks, CountMillisecondsFromTheStart) {
    SetTickSourceForTesting(nullptr);
    uint64_t first = GetTick64();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    uint64_t second = GetTick64();
    // Each reading may lag the time by up to one step of the system's counter.
    EXPECT_GE(second + launcher::platform::kMillisecondCounterStepMs, first + 20);
}

}  // namespace
