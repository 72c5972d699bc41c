#include "support/Backoff.h"

#include <algorithm>

namespace ostlib {

int GrowingPause(int failures, int longest, std::minstd_rand& random) {
    // Past 30 doublings the shift would overflow; by then the pause is the longest anyway.
    const int doublings = std::clamp(failures - 1, 0, 30);
    const int base = static_cast<int>(std::min<long long>(longest, 1LL << doublings));
    std::uniform_int_distribution<int> jitter(-base / 4, base / 4);
    return std::max(1, base + jitter(random));
}

}  // namespace ostlib
