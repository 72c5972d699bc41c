#include "support/Clock.h"

#include <atomic>

#include "platform/Clock.h"

namespace ostlib {
namespace {

// The counter's last value seen (low 32 bits) and the wraps counted so far (high 32 bits) live
// in one word, so that each call commits its reading and any wrap it saw in one
// compare-exchange, and answers a value consistent with that commit.
struct TickState {
    std::atomic<uint32_t (*)()> source{launcher::platform::MillisecondCounter};
    std::atomic<uint32_t> start{0};
    std::atomic<uint64_t> lastAndWraps{0};

    TickState() { Restart(); }

    void Restart() {
        uint32_t now = source.load()();
        start.store(now);
        lastAndWraps.store(now);
    }
};

TickState& State() {
    static TickState state;
    return state;
}

// Records the start value before main runs.
[[maybe_unused]] const bool startedAtLoad = (State(), true);

}  // namespace

uint64_t GetTick64() {
    TickState& state = State();
    uint32_t (*source)() = state.source.load();
    uint64_t seen = state.lastAndWraps.load();
    uint64_t next;
    do {
        // Read after loading seen: a smaller value than the last one is a real wrap.
        uint32_t now = source();
        uint64_t wraps = seen >> 32;
        if (now < static_cast<uint32_t>(seen)) {
            ++wraps;
        }
        next = (wraps << 32) | now;
        // Most calls see the value of the last one: nothing to commit.
    } while (next != seen && !state.lastAndWraps.compare_exchange_weak(seen, next));
    return next - state.start.load();
}

void SetTickSourceForTesting(uint32_t (*source)()) {
    TickState& state = State();
    state.source.store(source != nullptr ? source : launcher::platform::MillisecondCounter);
    state.Restart();
}

}  // namespace ostlib
