#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/File.h"

// Checksums of game resources and the scramble of cached files' heads.
namespace launcher {

// Cached resource files carry their first this many bytes scrambled.
inline constexpr size_t kScrambledHeadBytes = 256;

// Replaces the process-wide suffix list: the file types whose checksum is a CRC-32. An
// extension counts as listed when it occurs anywhere in this text (case-sensitive), so
// "sw" and the empty extension are listed by "swf". Set once at start-up, before any
// checksum is taken; the list is empty until then.
void SetChecksumSuffixes(std::wstring_view suffixes);

// The checksum of a resource. The type comes from the text after the last "." of the whole
// path (no "." at all: 0). With data and a length above 0 the buffer is checked, otherwise
// the file at path. Listed types: the CRC-32 of the content, where unscramble restores the
// scrambled head of a cached file first. Other types: the length, low 32 bits. A file that
// is missing or cannot be read has checksum 0.
int32_t ComputeChecksum(const std::filesystem::path& path, const void* data, size_t length,
                        bool unscramble);

// True when the file at path exists, can be read to its end, and its checksum (see
// ComputeChecksum) equals expected. Unlike a plain comparison, an unreadable file never
// matches, not even a checksum of 0.
bool FileMatchesChecksum(const std::filesystem::path& path, int32_t expected, bool unscramble);

// How a resource's checksum is taken, from the text after the last "." of its whole path.
enum class ChecksumKind {
    kNone,  // no "." in the path: the checksum is always 0
    kCrc,   // a listed type: the CRC-32 of the content
    kSize,  // any other type: the length
};
ChecksumKind ChecksumKindOf(const std::filesystem::path& path);

// The CRC-32 of the bytes.
uint32_t ContentCrc(const void* data, size_t length);

// The checksum of a resource of the kind whose content has this CRC-32 and size.
int32_t ChecksumOf(ChecksumKind kind, uint32_t contentCrc, int64_t size);

// CRC-32s of cached files' content (head unscrambled), each remembered with the stamp of the
// file it was taken from, so that an unchanged file is not read again to be checked. A file
// whose stamp differs is unknown; writers in this program forget the files they replace, so
// that not even a write within the file system's time resolution goes unseen. Safe on any
// thread; holds a bounded number of files.
class ContentCrcCache {
public:
    static ContentCrcCache& Instance();

    std::optional<uint32_t> Find(const std::filesystem::path& path,
                                 const launcher::platform::FileStamp& stamp);
    void Remember(const std::filesystem::path& path, const launcher::platform::FileStamp& stamp,
                  uint32_t contentCrc);
    void Forget(const std::filesystem::path& path);

private:
    struct Remembered {
        launcher::platform::FileStamp stamp;
        uint32_t crc = 0;
    };

    ContentCrcCache() = default;

    std::mutex lock;
    std::unordered_map<std::filesystem::path::string_type, Remembered> files;
};

// XORs the whole little-endian 32-bit words within length with the product's head key,
// word i with key[i % 4]; trailing bytes stay as they are. Its own inverse. Callers pass
// the smaller of the data length and kScrambledHeadBytes.
void ScrambleHead(void* data, size_t length);

}  // namespace launcher
