#pragma once

#include <atomic>
#include <cstdint>

namespace launcher {

// How far one download has come, written by the transfer thread as bytes arrive and read by
// whoever shows it: the bytes received so far and the total the server announced (0 while it is
// unknown).
struct TransferProgress {
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> total{0};
};

}  // namespace launcher
