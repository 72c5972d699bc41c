#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace launcher {

// Where the executable image inside a launcher file ends, which is where the appended data
// starts. A Windows image ("MZ", 32 or 64 bits) ends after the raw data of its last section (a
// 32-bit image's section table is taken to follow a 224-byte optional header), or after its COFF
// symbol and string tables when it has them and they lie further; an ELF image
// (32 or 64 bits, either byte order) ends after the furthest of its section header table,
// its program headers' file ranges and its sections' file ranges. Nothing when the bytes are
// neither, or when a header needed for the answer lies or points outside the bytes.
std::optional<uint64_t> FindExecutableImageEnd(std::span<const unsigned char> file);

}  // namespace launcher
