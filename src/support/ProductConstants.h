#pragma once

#include <array>
#include <cstdint>

// Constants fixed for the product. Every launcher, content publisher and game client must
// agree on them, so each is defined here and nowhere else.
namespace launcher {

// XORed over the first 256 bytes of every cached resource file, word i with key[i % 4]
// (little-endian 32-bit words).
inline constexpr std::array<uint32_t, 4> kHeadKey = {0x4f8c4f63u, 0x3c0310ecu, 0x9dfd031du,
                                                     0x296437a1u};

// The first 4 bytes a game client sends on its connection to the local resource server, and the
// 4 bytes the server answers them with; as they travel on the wire.
inline constexpr std::array<uint8_t, 4> kClientHello = {0x5a, 0xc3, 0x17, 0xe9};
inline constexpr std::array<uint8_t, 4> kServerHello = {0xa5, 0x3c, 0xe8, 0x16};

}  // namespace launcher
