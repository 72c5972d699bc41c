#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/MappedFile.h"

namespace launcher {

// The checksum of every game resource, by the name the game asks for it with (exact,
// case-sensitive bytes). Filled once when the update finishes, only read afterwards.
//
// Dictionary file: records up to the end of the file, without header or terminator; each is
// a length byte (0 to 127), that many name bytes, and the checksum as a little-endian 32-bit
// signed integer.
class HashDictionary {
public:
    // The process-wide dictionary, created empty on first use.
    static HashDictionary& Instance();

    // Adds the records of a dictionary file (see LoadDictionaryData). False, adding nothing,
    // when the file does not exist or cannot be read.
    bool LoadDictionary(const std::filesystem::path& path);
    // Adds the records held in the bytes of a dictionary file. The first record of a name wins,
    // also over a name loaded before. A record with a length byte of 128 or more, or whose name
    // or checksum runs past the end, ends the load with false; the records before it stay.
    bool LoadDictionaryData(std::string_view bytes);

    // The checksum stored for the name, 0 when the name is absent.
    int32_t LookupChecksum(std::string_view name) const;
    // The same, nothing when the name is absent.
    std::optional<int32_t> FindChecksum(std::string_view name) const;
    // True when the cached file of the named resource exists, can be read, and its checksum
    // (taken with the head unscrambled) equals the stored one.
    bool IsCurrent(std::string_view name, const std::filesystem::path& file) const;

    // Calls visit with every name and its checksum, in no particular order.
    void ForEach(const std::function<void(std::string_view name, int32_t checksum)>& visit) const;

    // Forgets every name and frees the memory (at server stop).
    void Clear();

private:
    // Adds the records of bytes that stay in place as long as the dictionary holds them.
    bool AddRecords(std::string_view held);

    // The loaded dictionaries' bytes, which the names point into: a name costs no memory of
    // its own. Files are mapped, not read: their pages come from the file system's cache
    // without being copied. Dictionary files are replaced by renaming, never rewritten in place.
    std::deque<platform::MappedFile> mapped_;
    std::deque<std::string> loaded_;
    std::unordered_map<std::string_view, int32_t> checksums_;
};

// Longest name a dictionary record can hold.
inline constexpr size_t kMaxDictionaryName = 127;

// Appends one record to the bytes of a dictionary file. False, appending nothing, when the
// name is longer than kMaxDictionaryName bytes.
bool AppendDictionaryRecord(std::string& file, std::string_view name, int32_t checksum);

}  // namespace launcher
