#include "update/Checksum.h"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "config/TextConversion.h"
#include "support/ProductConstants.h"
#include "support/Stream.h"

namespace launcher {
namespace {

// Files are read in large blocks: a 10 MiB movie in 40 reads rather than 10,000.
constexpr size_t kBlockBytes = 256 * 1024;

enum class ChecksumKind {
    None,  // no "." in the path: the checksum is always 0
    Crc,   // a listed type
    Size,  // any other type
};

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

// The extension is everything after the last "." of the whole path, folders included.
ChecksumKind KindOf(const std::filesystem::path& path) {
    const auto& text = path.native();
    size_t dot = text.rfind(std::filesystem::path::value_type('.'));
    if (dot == text.npos) {
        return ChecksumKind::None;
    }
    bool listed = Suffixes().find(ToWide(text.substr(dot + 1))) != std::wstring::npos;
    return listed ? ChecksumKind::Crc : ChecksumKind::Size;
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
    if (kind == ChecksumKind::None) {
        return 0;
    }
    if (kind == ChecksumKind::Size) {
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

void SetChecksumSuffixes(std::wstring_view suffixes) {
    Suffixes() = suffixes;
}

int32_t ComputeChecksum(const std::filesystem::path& path, const void* data, size_t length,
                        bool unscramble) {
    ChecksumKind kind = KindOf(path);
    if (data == nullptr || length == 0) {
        return FileChecksum(path, kind, unscramble).value_or(0);
    }
    switch (kind) {
        case ChecksumKind::None:
            return 0;
        case ChecksumKind::Crc:
            return LowBits(crc32_z(0, static_cast<const Bytef*>(data), length));
        case ChecksumKind::Size:
            return LowBits(length);
    }
    return 0;
}

bool FileMatchesChecksum(const std::filesystem::path& path, int32_t expected, bool unscramble) {
    std::optional<int32_t> checksum = FileChecksum(path, KindOf(path), unscramble);
    return checksum.has_value() && *checksum == expected;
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
