/*
 * Computes the checksum of each game resource, which is one of three kinds: the CRC-32 of the
 * content when the path's extension is in the suffix list, the low 32 bits of the length for other
 * extensions, and 0 for a path with no dot. For files, ComputeChecksum and FileMatchesChecksum go
 * through ChecksumKindOf and FileChecksum. FileChecksum first asks the process-wide
 * ContentCrcCache, which keys each CRC by path, file stamp and form. On a miss it reads the file
 * in blocks, unscrambles the head first when asked, and remembers the result. The cache can also
 * keep unscrambled heads and save chosen entries to a record file that is loaded on the next run.
 * SetChecksumSuffixes must run before any of this.
 */
#include "update/Checksum.h"

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "config/TextConversion.h"
#include "support/ProductConstants.h"
#include "support/Unicode.h"
#include "update/WriteWholeFile.h"

namespace launcher {
namespace {

// Files are read in large blocks: a 10 MiB movie in 40 reads rather than 10,000.
constexpr size_t kBlockBytes = 256 * 1024;

// A function-local static, so the list exists before first use. No lock guards it, so it is only
// written before checksums are taken on other threads.
std::wstring& Suffixes() {
    static std::wstring suffixes;
    return suffixes;
}

// Native path text as wide text: unchanged where paths are wide, from UTF-8 otherwise.
template <typename Text>
std::wstring ToWide(const Text& text) {
    // Chosen at compile time from the native string type: wide paths are returned unchanged, and
    // narrow native text is converted to wide text.
    if constexpr (std::is_same_v<Text, std::wstring>) {
        return text;
    } else {
        return TextToWide(text.c_str(), true);
    }
}

// Keeps the low 32 bits and reinterprets them as signed. A size of 0x1'0000'0005 gives 5, and a
// CRC of 0xFFFFFFFF gives -1.
int32_t LowBits(uint64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The checksum of the file, or nothing when it cannot be opened or read to its end. The CRC of
// a file whose stamp is remembered is not taken again.
std::optional<int32_t> FileChecksum(const std::filesystem::path& path, ChecksumKind kind,
                                    bool unscramble) {
    // Read access only: a cached file that may not be written is still checked.
    platform::FileStamp stamp;
    // The same open call fills the stamp, and that stamp is later the cache key.
    platform::UniqueFile file(platform::FileOpen(path, platform::FileAccess::kRead, &stamp));
    if (!file.IsOpen()) {
        return std::nullopt;
    }
    // A size checksum comes from the stamp without reading the content. The kNone kind still needs
    // the open to succeed, so a missing file gives nothing rather than 0.
    if (kind != ChecksumKind::kCrc) {
        return ChecksumOf(kind, 0, stamp.size);
    }
    ContentCrcCache& cache = ContentCrcCache::Instance();
    // A hit needs the same path, an identical stamp and the same form; the file is then not read
    // at all.
    if (std::optional<uint32_t> known = cache.Find(path, stamp, unscramble)) {
        return LowBits(*known);
    }
    // Allocated on the heap because 256 KiB is too large for the stack.
    std::vector<unsigned char> buffer(kBlockBytes);
    unsigned char* block = buffer.data();
    uLong crc = 0;
    bool first = true;
    for (;;) {
        // A failed read abandons the whole checksum, so a partial CRC is never returned or cached.
        int64_t read = platform::FileRead(file.Get(), block, static_cast<uint32_t>(buffer.size()));
        if (read < 0) {
            return std::nullopt;
        }
        if (read == 0) {
            break;
        }
        // Only the start of the first block is unscrambled, capped at the bytes actually read. A
        // 100-byte file unscrambles 100 bytes, and ScrambleHead changes the 25 whole words within
        // them.
        if (first && unscramble) {
            ScrambleHead(block, std::min(static_cast<size_t>(read), kScrambledHeadBytes));
        }
        first = false;
        // Each block's CRC continues from the last one, starting at 0, so the result equals a
        // single crc32 over the whole file.
        crc = crc32(crc, block, static_cast<uInt>(read));
    }
    // Remember drops CRCs of files changed within the last second, so a fresh file is read again
    // next time.
    cache.Remember(path, stamp, static_cast<uint32_t>(crc), unscramble);
    return LowBits(crc);
}

// A record file is small text, one file per line:
//   crc form device identity size modifiedNs changedNs path
// crc in hexadecimal, form 1 for unscrambled, the path in UTF-8 to the end of the line.
constexpr uintmax_t kLargestRecord = 1 << 20;

// Parses the number before the next space and consumes the number and the space. It fails when no
// space follows or when anything other than digits fills the field. With base 16, "0000abcd 1 …"
// yields 0xabcd and leaves "1 …".
template <typename Number>
bool ReadField(std::string_view& line, Number& value, int base = 10) {
    size_t space = line.find(' ');
    if (space == std::string_view::npos) {
        return false;
    }
    auto [end, error] = std::from_chars(line.data(), line.data() + space, value, base);
    if (error != std::errc() || end != line.data() + space) {
        return false;
    }
    line.remove_prefix(space + 1);
    return true;
}

}  // namespace

// The extension is everything after the last "." of the whole path, folders included.
ChecksumKind ChecksumKindOf(const std::filesystem::path& path) {
    // A name ending in a dot yields the empty extension. Searching any text for an empty string
    // finds it at position 0, so such a path counts as listed even while the list is empty.
    const auto& text = path.native();
    size_t dot = text.rfind(std::filesystem::path::value_type('.'));
    if (dot == text.npos) {
        return ChecksumKind::kNone;
    }
    // A substring search: with "swf" in the list, "sw", "wf" and "f" all count as listed.
    bool listed = Suffixes().find(ToWide(text.substr(dot + 1))) != std::wstring::npos;
    return listed ? ChecksumKind::kCrc : ChecksumKind::kSize;
}

// crc32_z takes a size_t length, so a buffer over 4 GiB is not cut off. Passing an earlier result
// in previous continues that CRC.
uint32_t ContentCrc(const void* data, size_t length, uint32_t previous) {
    return static_cast<uint32_t>(crc32_z(previous, static_cast<const Bytef*>(data), length));
}

int32_t ChecksumOf(ChecksumKind kind, uint32_t contentCrc, int64_t size) {
    switch (kind) {
        case ChecksumKind::kNone:
            return 0;
        case ChecksumKind::kCrc:
            return LowBits(contentCrc);
        case ChecksumKind::kSize:
            return LowBits(static_cast<uint64_t>(size));
    }
    // Reached only for values outside the three enumerators.
    return 0;
}

void SetChecksumSuffixes(std::wstring_view suffixes) {
    Suffixes() = suffixes;
}

int32_t ComputeChecksum(const std::filesystem::path& path, const void* data, size_t length,
                        bool unscramble) {
    ChecksumKind kind = ChecksumKindOf(path);
    // A null buffer or a zero length both mean that the file at path is checked. A file that
    // cannot be read then gives 0, which cannot be told apart from a kNone checksum.
    if (data == nullptr || length == 0) {
        return FileChecksum(path, kind, unscramble).value_or(0);
    }
    // The buffer is taken as it is: unscramble plays no part on this path, and the CRC is computed
    // only for the kCrc kind.
    uint32_t crc = kind == ChecksumKind::kCrc ? ContentCrc(data, length) : 0;
    return ChecksumOf(kind, crc, static_cast<int64_t>(length));
}

bool FileMatchesChecksum(const std::filesystem::path& path, int32_t expected, bool unscramble) {
    std::optional<int32_t> checksum = FileChecksum(path, ChecksumKindOf(path), unscramble);
    // Unlike ComputeChecksum, a missing file does not fall back to 0, so it cannot match an
    // expected 0.
    return checksum.has_value() && *checksum == expected;
}

namespace {

// Beyond this many files the cache starts again empty: a game's resources fit many times over.
constexpr size_t kMostRememberedFiles = 65536;
// Heads take 256 bytes each: at most 2 MiB of them.
constexpr size_t kMostRememberedHeads = 8192;
// File times advance in steps of the system's clock tick: a file changed twice within one step
// keeps its stamp. A CRC read from a file changed less than this long ago is not kept.
constexpr int64_t kSettleNs = 1'000'000'000;

}  // namespace

// Allocated and never deleted, so it stays usable during static destruction.
ContentCrcCache& ContentCrcCache::Instance() {
    // Never destroyed: threads that outlive static destruction may still ask.
    static auto* cache = new ContentCrcCache;
    return *cache;
}

std::optional<uint32_t> ContentCrcCache::Find(const std::filesystem::path& path,
                                              const platform::FileStamp& stamp, bool unscrambled) {
    std::lock_guard scope(lock);
    const Remembered* remembered = MatchLocked(path, stamp, unscrambled);
    return remembered != nullptr ? std::optional(remembered->crc) : std::nullopt;
}

// The caller must hold lock. The stamp must compare equal in full, and the form must match as
// well.
ContentCrcCache::Remembered* ContentCrcCache::MatchLocked(const std::filesystem::path& path,
                                                          const platform::FileStamp& stamp,
                                                          bool unscrambled) {
    auto found = files.find(path.native());
    if (found == files.end() || found->second.stamp != stamp ||
        found->second.unscrambled != unscrambled) {
        return nullptr;
    }
    return &found->second;
}

void ContentCrcCache::Remember(const std::filesystem::path& path, const platform::FileStamp& stamp,
                               uint32_t contentCrc, bool unscrambled) {
    // A settle threshold. With the clock at 100 s, a file modified at 99.5 s lies past the 99 s
    // threshold and is not remembered.
    const int64_t settled = platform::FileTimeNowNs() - kSettleNs;
    if (stamp.modifiedNs > settled || stamp.changedNs > settled) {
        return;
    }
    std::lock_guard scope(lock);
    RememberLocked(path, {stamp, contentCrc, unscrambled, nullptr});
}

// What is remembered anew carries no head: a file's head goes with its former CRC.
void ContentCrcCache::RememberLocked(const std::filesystem::path& path, Remembered remembered) {
    // Replacing an entry drops any head it had and decrements the head count to match. The new
    // entry's head comes from the caller, and every caller passes none.
    if (auto found = files.find(path.native()); found != files.end()) {
        heads -= found->second.head != nullptr ? 1 : 0;
        found->second = std::move(remembered);
        return;
    }
    // When full, everything is forgotten at once rather than evicted one by one. The 65537th
    // distinct path starts again from an empty map.
    if (files.size() >= kMostRememberedFiles) {
        files.clear();
        heads = 0;
    }
    files.emplace(path.native(), std::move(remembered));
}

// Keeps heads equal to the number of entries that still own a head.
void ContentCrcCache::EraseLocked(Files::iterator file) {
    heads -= file->second.head != nullptr ? 1 : 0;
    files.erase(file);
}

// The file is opened with no access only to learn its current stamp, and unlike Remember there is
// no settle check. When the file cannot be opened, any old entry is dropped instead.
void ContentCrcCache::RememberWritten(const std::filesystem::path& path, uint32_t contentCrc,
                                      bool unscrambled) {
    platform::FileStamp stamp;
    platform::UniqueFile file(platform::FileOpen(path, platform::FileAccess::kNone, &stamp));
    std::lock_guard scope(lock);
    if (file.IsOpen()) {
        RememberLocked(path, {stamp, contentCrc, unscrambled, nullptr});
    } else if (auto found = files.find(path.native()); found != files.end()) {
        EraseLocked(found);
    }
}

void ContentCrcCache::Forget(const std::filesystem::path& path) {
    std::lock_guard scope(lock);
    if (auto found = files.find(path.native()); found != files.end()) {
        EraseLocked(found);
    }
}

// Heads exist only for the unscrambled form. Exactly kScrambledHeadBytes are copied, so head must
// hold at least that many.
bool ContentCrcCache::FindHead(const std::filesystem::path& path, const platform::FileStamp& stamp,
                               char* head) {
    std::lock_guard scope(lock);
    const Remembered* remembered = MatchLocked(path, stamp, true);
    if (remembered == nullptr || remembered->head == nullptr) {
        return false;
    }
    std::copy(remembered->head->begin(), remembered->head->end(), head);
    return true;
}

void ContentCrcCache::RememberHead(const std::filesystem::path& path,
                                   const platform::FileStamp& stamp, const char* head) {
    std::lock_guard scope(lock);
    Remembered* remembered = MatchLocked(path, stamp, true);
    // The first head stored for an entry is kept. Once kMostRememberedHeads entries own a head, no
    // more are added until entries are replaced or erased.
    if (remembered == nullptr || remembered->head != nullptr || heads >= kMostRememberedHeads) {
        return;
    }
    remembered->head = std::make_unique<Head>();
    std::copy(head, head + kScrambledHeadBytes, remembered->head->begin());
    ++heads;
}

void ContentCrcCache::LoadRecord(const std::filesystem::path& record) {
    // Records over kLargestRecord bytes, 1 MiB, or unreadable ones add nothing.
    std::optional<std::string> text = platform::ReadSmallFile(record, kLargestRecord);
    if (!text) {
        return;
    }
    std::lock_guard scope(lock);
    // Kept so that SaveRecord can tell when a write would change nothing.
    recordPath = record;
    recordText = *text;
    std::string_view rest = *text;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // A last line with no line end is still taken.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        Remembered remembered;
        int form = 0;
        platform::FileStamp& stamp = remembered.stamp;
        // Example: "0000abcd 1 2049 131 4096 5000 5000 a/b.swf" gives crc 0xabcd, the unscrambled
        // form, and the path "a/b.swf". The path is the rest of the line, so it may contain
        // spaces. Loaded entries skip the settle check.
        if (ReadField(line, remembered.crc, 16) && ReadField(line, form) &&
            ReadField(line, stamp.device) && ReadField(line, stamp.identity) &&
            ReadField(line, stamp.size) && ReadField(line, stamp.modifiedNs) &&
            ReadField(line, stamp.changedNs) && (form == 0 || form == 1) && !line.empty()) {
            remembered.unscrambled = form == 1;
            RememberLocked(PathFromUtf8(line), std::move(remembered));
        }
    }
}

bool ContentCrcCache::SaveRecord(const std::filesystem::path& record,
                                 std::initializer_list<std::filesystem::path> paths) {
    std::string text;
    {
        std::lock_guard scope(lock);
        for (const std::filesystem::path& path : paths) {
            auto found = files.find(path.native());
            const std::string name = PathToUtf8(path);
            // A name containing a line end would split its record line, and an empty name would
            // load as a damaged line, so both are skipped.
            if (found == files.end() || name.empty() || name.find('\n') != std::string::npos) {
                continue;
            }
            const Remembered& r = found->second;
            // The widest fields take 8 + 1 + 5 × 20 characters plus 7 spaces, which is 116, well
            // within 160.
            char fields[160];
            std::snprintf(fields, sizeof fields, "%08x %d %llu %llu %lld %lld %lld ",
                          static_cast<unsigned>(r.crc), r.unscrambled ? 1 : 0,
                          static_cast<unsigned long long>(r.stamp.device),
                          static_cast<unsigned long long>(r.stamp.identity),
                          static_cast<long long>(r.stamp.size),
                          static_cast<long long>(r.stamp.modifiedNs),
                          static_cast<long long>(r.stamp.changedNs));
            text += fields + name + "\n";
        }
    }
    {
        std::lock_guard scope(lock);
        // An identical text for the same record file is not written again.
        if (record == recordPath && text == recordText) {
            return true;
        }
    }
    // The write happens outside the lock, so other threads keep using the cache meanwhile.
    if (!WriteWholeFile(record, text.data(), text.size())) {
        return false;
    }
    std::lock_guard scope(lock);
    recordPath = record;
    recordText = std::move(text);
    return true;
}

void ScrambleHead(void* data, size_t length) {
    auto* bytes = static_cast<unsigned char*>(data);
    for (size_t word = 0; word < length / 4; ++word) {
        uint32_t key = kHeadKey[word % kHeadKey.size()];
        for (size_t byte = 0; byte < 4; ++byte) {
            // Byte b of each word gets bits 8b to 8b+7 of its key word, so byte 0 takes the lowest
            // bits. A length of 10 changes bytes 0 to 7, and bytes 8 and 9 stay as they are.
            bytes[4 * word + byte] ^= static_cast<unsigned char>(key >> (8 * byte));
        }
    }
}

}  // namespace launcher
