#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// The two numbers of the hash key file published beside the game's resources: the checksum
// of the main game movie and that of the (unpacked) dictionary file.
struct HashKey {
    int64_t movieChecksum = 0;
    int64_t dictionaryChecksum = 0;
};

// Reads a hash key text: "<movie> <dictionary>", one or more blanks (0x20) between them.
// The movie number is everything before the first blank, read like strtoll (leading white
// space, optional sign, up to the first non-digit, clamped to 64 bits); the dictionary number
// is the run of digits right after the blanks (none: 0), whatever follows is ignored. Nothing
// when the text has no blank or nothing follows the blanks.
std::optional<HashKey> ParseHashKey(std::string_view text);

// Published numbers are compared by their low 32 bits, so a CRC-32 may be written signed or
// unsigned.
bool ChecksumMatches(int64_t published, int32_t computed);

// The hash key text for two checksums, written as unsigned decimals and ending in a line end.
std::string FormatHashKey(int32_t movieChecksum, int32_t dictionaryChecksum);

}  // namespace launcher
