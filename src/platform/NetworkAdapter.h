#pragma once

#include <array>
#include <cstdint>
#include <optional>

// The machine's network adapters.
namespace launcher::platform {

using HardwareAddress = std::array<uint8_t, 6>;

// The six-byte hardware address of the first adapter in the system's adapter list that has
// one (an all-zero address, as the loopback adapter has, counts as none). Nothing when the
// list cannot be read or no adapter has such an address.
std::optional<HardwareAddress> FirstHardwareAddress();

}  // namespace launcher::platform
