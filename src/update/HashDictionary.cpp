#include "update/HashDictionary.h"

#include <algorithm>
#include <memory>
#include <new>

#include "support/Clock.h"
#include "support/Log.h"
#include "support/Stream.h"
#include "update/Checksum.h"

namespace launcher {
namespace {

constexpr size_t kChecksumBytes = 4;
// A stream hands only the low 32 bits of a count to the system: read in smaller pieces.
constexpr size_t kReadPiece = size_t{1} << 30;

}  // namespace

HashDictionary& HashDictionary::Instance() {
    static HashDictionary dictionary;
    return dictionary;
}

bool HashDictionary::LoadDictionary(const std::filesystem::path& path) {
    uint64_t start = ostlib::GetTick64();
    ostlib::stream::CFileStream file(path,
                                     ostlib::stream::StreamRead | ostlib::stream::StreamShareRead);
    if (!file.IsOpen()) {
        return false;
    }
    int64_t size = file.GetSize();
    if (size < 0 || static_cast<uint64_t>(size) > SIZE_MAX) {
        return false;
    }
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size)]);
    if (!buffer) {
        return false;
    }
    size_t done = 0;
    while (done < static_cast<size_t>(size)) {
        size_t piece = std::min(static_cast<size_t>(size) - done, kReadPiece);
        int64_t read = file.Read(buffer.get() + done, static_cast<int64_t>(piece));
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            break;  // the file became shorter meanwhile
        }
        done += static_cast<size_t>(read);
    }
    bool complete = LoadDictionaryData(std::string_view(buffer.get(), done));
    ostlib::Log(ostlib::LogLevel::kInfo, L"hash dictionary loaded in %d ms",
                static_cast<int>(ostlib::GetTick64() - start));
    return complete;
}

bool HashDictionary::LoadDictionaryData(std::string_view bytes) {
    size_t offset = 0;
    while (offset < bytes.size()) {
        auto length = static_cast<unsigned char>(bytes[offset]);
        size_t rest = bytes.size() - offset - 1;
        if (length > kMaxDictionaryName || rest < length + kChecksumBytes) {
            return false;
        }
        std::string_view name = bytes.substr(offset + 1, length);
        const auto* checksum =
            reinterpret_cast<const unsigned char*>(bytes.data()) + offset + 1 + length;
        uint32_t value = uint32_t{checksum[0]} | uint32_t{checksum[1]} << 8 |
                         uint32_t{checksum[2]} << 16 | uint32_t{checksum[3]} << 24;
        checksums_.try_emplace(std::string(name), static_cast<int32_t>(value));
        offset += 1 + length + kChecksumBytes;
    }
    return true;
}

int32_t HashDictionary::LookupChecksum(std::string_view name) const {
    auto found = checksums_.find(name);
    return found == checksums_.end() ? 0 : found->second;
}

bool HashDictionary::IsCurrent(std::string_view name, const std::filesystem::path& file) const {
    return FileMatchesChecksum(file, LookupChecksum(name), true);
}

void HashDictionary::Clear() {
    decltype(checksums_) empty;
    checksums_.swap(empty);
}

bool AppendDictionaryRecord(std::string& file, std::string_view name, int32_t checksum) {
    if (name.size() > kMaxDictionaryName) {
        return false;
    }
    auto value = static_cast<uint32_t>(checksum);
    file.push_back(static_cast<char>(name.size()));
    file.append(name);
    for (int shift = 0; shift < 32; shift += 8) {
        file.push_back(static_cast<char>(value >> shift));
    }
    return true;
}

}  // namespace launcher
