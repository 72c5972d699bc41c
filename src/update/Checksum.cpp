#include "update/Checksum.h"

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "config/TextConversion.h"
#include "support/ProductConstants.h"
#include "support/Stream.h"

namespace launcher {
namespace {

// Files are read in large blocks: a 10 MiB movie in 40 reads rather than 10,000.
constexpr size_t kBlockBytes = 256 * 1024;

std::wstring& Suffixes() {
    static std::wstring suffixes;
    return suffixes;
}

// Native path text as wide text: unchanged where paths are wide, from UTF-8 otherwise.
template <typename Text>
std::wstring ToWide(const Text& text) {
    if constexpr (std::is_same_v<Text, std::wstring>) {
        return text;
    } else {
        return TextToWide(text.c_str(), true);
    }
}

int32_t LowBits(uint64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

// The checksum of the file, or nothing when it cannot be opened or read to its end.
std::optional<int32_t> FileChecksum(const std::filesystem::path& path, ChecksumKind kind,
                                    bool unscramble) {
    // Read access only: a cached file that may not be written is still checked.
    ostlib::stream::CFileStream file(path,
                                     ostlib::stream::StreamRead | ostlib::stream::StreamShareRead);
    if (!file.IsOpen()) {
        return std::nullopt;
    }
    if (kind == ChecksumKind::kNone) {
        return 0;
    }
    if (kind == ChecksumKind::kSize) {
        int64_t size = file.GetSize();
        if (size < 0) {
            return std::nullopt;
        }
        return LowBits(static_cast<uint64_t>(size));
    }
    std::vector<unsigned char> buffer(kBlockBytes);
    unsigned char* block = buffer.data();
    uLong crc = 0;
    bool first = true;
    for (;;) {
        int64_t read = file.Read(block, static_cast<int64_t>(buffer.size()));
        if (read < 0) {
            return std::nullopt;
        }
        if (read == 0) {
            break;
        }
        if (first && unscramble) {
            ScrambleHead(block, std::min(static_cast<size_t>(read), kScrambledHeadBytes));
        }
        first = false;
        crc = crc32(crc, block, static_cast<uInt>(read));
    }
    return LowBits(crc);
}

}  // namespace

// The extension is everything after the last "." of the whole path, folders included.
ChecksumKind ChecksumKindOf(const std::filesystem::path& path) {
    const auto& text = path.native();
    size_t dot = text.rfind(std::filesystem::path::value_type('.'));
    if (dot == text.npos) {
        return ChecksumKind::kNone;
    }
    bool listed = Suffixes().find(ToWide(text.substr(dot + 1))) != std::wstring::npos;
    return listed ? ChecksumKind::kCrc : ChecksumKind::kSize;
}

uint32_t ContentCrc(const void* data, size_t length) {
    return static_cast<uint32_t>(crc32_z(0, static_cast<const Bytef*>(data), length));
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
    return 0;
}

void SetChecksumSuffixes(std::wstring_view suffixes) {
    Suffixes() = suffixes;
}

int32_t ComputeChecksum(const std::filesystem::path& path, const void* data, size_t length,
                        bool unscramble) {
    ChecksumKind kind = ChecksumKindOf(path);
    if (data == nullptr || length == 0) {
        return FileChecksum(path, kind, unscramble).value_or(0);
    }
    uint32_t crc = kind == ChecksumKind::kCrc ? ContentCrc(data, length) : 0;
    return ChecksumOf(kind, crc, static_cast<int64_t>(length));
}

bool FileMatchesChecksum(const std::filesystem::path& path, int32_t expected, bool unscramble) {
    std::optional<int32_t> checksum = FileChecksum(path, ChecksumKindOf(path), unscramble);
    return checksum.has_value() && *checksum == expected;
}

namespace {

// Beyond this many files the cache starts again empty: a game's resources fit many times over.
constexpr size_t kMostRememberedFiles = 65536;

}  // namespace

ContentCrcCache& ContentCrcCache::Instance() {
    // Never destroyed: threads that outlive static destruction may still ask.
    static auto* cache = new ContentCrcCache;
    return *cache;
}

std::optional<uint32_t> ContentCrcCache::Find(const std::filesystem::path& path,
                                              const platform::FileStamp& stamp) {
    std::lock_guard scope(lock);
    auto found = files.find(path.native());
    if (found == files.end() || found->second.stamp != stamp) {
        return std::nullopt;
    }
    return found->second.crc;
}

void ContentCrcCache::Remember(const std::filesystem::path& path, const platform::FileStamp& stamp,
                               uint32_t contentCrc) {
    std::lock_guard scope(lock);
    if (files.size() >= kMostRememberedFiles && files.find(path.native()) == files.end()) {
        files.clear();
    }
    files[path.native()] = {stamp, contentCrc};
}

void ContentCrcCache::Forget(const std::filesystem::path& path) {
    std::lock_guard scope(lock);
    files.erase(path.native());
}

void ScrambleHead(void* data, size_t length) {
    auto* bytes = static_cast<unsigned char*>(data);
    for (size_t word = 0; word < length / 4; ++word) {
        uint32_t key = kHeadKey[word % kHeadKey.size()];
        for (size_t byte = 0; byte < 4; ++byte) {
            bytes[4 * word + byte] ^= static_cast<unsigned char>(key >> (8 * byte));
        }
    }
}

}  // namespace launcher
