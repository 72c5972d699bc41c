#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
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

// The CRC-32 of the bytes; with previous, the CRC-32 of the bytes that gave previous followed
// by these.
uint32_t ContentCrc(const void* data, size_t length, uint32_t previous = 0);

// The checksum of a resource of the kind whose content has this CRC-32 and size.
int32_t ChecksumOf(ChecksumKind kind, uint32_t contentCrc, int64_t size);

// CRC-32s of files' content, each remembered with the stamp of the file it was taken from, so
// that an unchanged file is not read again to be checked. A CRC is taken either over the file as
// it is or with a cached resource's scrambled head unscrambled (unscrambled), and found only for
// the same form. A file whose stamp differs is unknown; writers in this program forget the files
// they replace, so that not even a write within the file system's time resolution goes unseen.
// Safe on any thread; holds a bounded number of files.
//
// A record file keeps the CRCs of chosen files from one run of the program to the next, so
// that a start whose files are current reads none of them. Like any tool that trusts stamps, it
// misses another program rewriting a file in place within the file system's time resolution
// with its size unchanged.
class ContentCrcCache {
public:
    static ContentCrcCache& Instance();

    std::optional<uint32_t> Find(const std::filesystem::path& path,
                                 const launcher::platform::FileStamp& stamp, bool unscrambled);
    // Remembers a CRC read from the file with that stamp; not for a file changed within the
    // last second, whose next change could keep the stamp.
    void Remember(const std::filesystem::path& path, const launcher::platform::FileStamp& stamp,
                  uint32_t contentCrc, bool unscrambled);
    // Remembers the CRC of a file this program has just written, with the file's stamp now.
    void RememberWritten(const std::filesystem::path& path, uint32_t contentCrc, bool unscrambled);
    void Forget(const std::filesystem::path& path);

    // The first kScrambledHeadBytes of an unscrambled file's content, kept beside its CRC for
    // files whose answers leave from the file, so that serving one again reads nothing of it.
    // FindHead copies them into head and is true when a head is remembered with the file's CRC
    // under that stamp; RememberHead adds one to a CRC remembered under that stamp (a new CRC or
    // stamp drops it). A bounded number of heads is held.
    bool FindHead(const std::filesystem::path& path, const launcher::platform::FileStamp& stamp,
                  char* head);
    void RememberHead(const std::filesystem::path& path, const launcher::platform::FileStamp& stamp,
                      const char* head);

    // Adds what a record file holds; a missing or damaged record adds nothing (damaged lines
    // are skipped).
    void LoadRecord(const std::filesystem::path& record);
    // Writes the remembered CRCs of the files into the record (replacing it), unless it holds
    // exactly that already as last loaded or written. False when it cannot be written.
    bool SaveRecord(const std::filesystem::path& record,
                    std::initializer_list<std::filesystem::path> files);

private:
    using Head = std::array<char, kScrambledHeadBytes>;
    struct Remembered {
        launcher::platform::FileStamp stamp;
        uint32_t crc = 0;
        bool unscrambled = false;
        std::unique_ptr<Head> head;
    };
    using Files = std::unordered_map<std::filesystem::path::string_type, Remembered>;

    ContentCrcCache() = default;
    void RememberLocked(const std::filesystem::path& path, Remembered remembered);
    // The file remembered with that stamp and form, or null.
    Remembered* MatchLocked(const std::filesystem::path& path,
                            const launcher::platform::FileStamp& stamp, bool unscrambled);
    void EraseLocked(Files::iterator file);

    std::mutex lock;
    Files files;
    size_t heads = 0;
    // The record file last loaded or written, and its text.
    std::filesystem::path recordPath;
    std::string recordText;
};

// XORs the whole little-endian 32-bit words within length with the product's head key,
// word i with key[i % 4]; trailing bytes stay as they are. Its own inverse. Callers pass
// the smaller of the data length and kScrambledHeadBytes.
void ScrambleHead(void* data, size_t length);

}  // namespace launcher
