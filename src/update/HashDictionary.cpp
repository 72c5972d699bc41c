#include "update/HashDictionary.h"

#include <algorithm>
#include <new>
#include <string>
#include <utility>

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
    std::string bytes;
    try {
        bytes.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return false;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        size_t piece = std::min(bytes.size() - done, kReadPiece);
        int64_t read = file.Read(bytes.data() + done, static_cast<int64_t>(piece));
        if (read < 0) {
            return false;
        }
        if (read == 0) {
            break;  // the file became shorter meanwhile
        }
        done += static_cast<size_t>(read);
    }
    bytes.resize(done);
    bool complete = LoadRecords(std::move(bytes));
    ostlib::Log(ostlib::LogLevel::kInfo, L"hash dictionary loaded in %d ms",
                static_cast<int>(ostlib::GetTick64() - start));
    return complete;
}

bool HashDictionary::LoadDictionaryData(std::string_view bytes) {
    return LoadRecords(std::string(bytes));
}

bool HashDictionary::LoadRecords(std::string bytes) {
    // Room for every record at once: a large dictionary is not rehashed again and again.
    size_t records = 0;
    for (size_t at = 0; at < bytes.size(); ++records) {
        at += 1 + static_cast<unsigned char>(bytes[at]) + kChecksumBytes;
    }
    checksums_.reserve(checksums_.size() + records);
    const std::string_view held = loaded_.emplace_back(std::move(bytes));
    size_t offset = 0;
    while (offset < held.size()) {
        auto length = static_cast<unsigned char>(held[offset]);
        size_t rest = held.size() - offset - 1;
        if (length > kMaxDictionaryName || rest < length + kChecksumBytes) {
            return false;
        }
        std::string_view name = held.substr(offset + 1, length);
        const auto* checksum =
            reinterpret_cast<const unsigned char*>(held.data()) + offset + 1 + length;
        uint32_t value = uint32_t{checksum[0]} | uint32_t{checksum[1]} << 8 |
                         uint32_t{checksum[2]} << 16 | uint32_t{checksum[3]} << 24;
        checksums_.try_emplace(name, static_cast<int32_t>(value));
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
    loaded_.clear();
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
