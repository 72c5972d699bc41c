/*
 * Holds a map from resource names to checksums whose keys are string_views into byte blocks the
 * dictionary keeps alive. Those blocks are mapped files in mapped_ or copied buffers in loaded_.
 * Deques are used because emplace_back never moves elements already held, so earlier views stay
 * valid. Both load paths feed AddRecords, which walks the length-prefixed records. Lookups and
 * IsCurrent only read the map, and Clear drops the map together with the bytes.
 */
#include "update/HashDictionary.h"

#include <string>
#include <system_error>

#include "support/Clock.h"
#include "support/Log.h"
#include "update/Checksum.h"

namespace launcher {
namespace {

// Each record's checksum takes four bytes, stored least significant first.
constexpr size_t kChecksumBytes = 4;

}  // namespace

HashDictionary& HashDictionary::Instance() {
    static HashDictionary dictionary;
    return dictionary;
}

bool HashDictionary::LoadDictionary(const std::filesystem::path& path) {
    uint64_t start = ostlib::GetTick64();
    // The mapping is placed in the deque before opening, so the names point into its final
    // location; it is removed again when nothing is loaded.
    platform::MappedFile& file = mapped_.emplace_back();
    bool complete = false;
    switch (file.Open(path)) {
        case platform::MappedFile::OpenResult::kOpened:
            complete = AddRecords(std::string_view(
                reinterpret_cast<const char*>(file.Bytes().data()), file.Bytes().size()));
            break;
        case platform::MappedFile::OpenResult::kCannotOpen:
            mapped_.pop_back();
            return false;
        // Any other result is accepted only for a file whose size is reliably 0. A non-empty file
        // that could not be mapped, or one whose size is unknown, fails.
        default:
            // An empty file is never mapped; it holds no records.
            mapped_.pop_back();
            std::error_code error;
            if (std::filesystem::file_size(path, error) != 0 || error) {
                return false;
            }
            complete = true;
            break;
    }
    ostlib::Log(ostlib::LogLevel::kInfo, "hash dictionary loaded in {} ms",
                static_cast<int>(ostlib::GetTick64() - start));
    return complete;
}

bool HashDictionary::LoadDictionaryData(std::string_view bytes) {
    // The bytes are copied into loaded_, so the caller's buffer may go away. The copy stays even
    // when the load fails, because earlier records point into it.
    return AddRecords(loaded_.emplace_back(bytes));
}

bool HashDictionary::AddRecords(std::string_view held) {
    // Room for every record at once: a large dictionary is not rehashed again and again.
    size_t records = 0;
    // A first pass counts records by jumping from one length byte to the next. For "\x03abc"
    // followed by four checksum bytes, at goes from 0 to 8 and one record is counted.
    for (size_t at = 0; at < held.size(); ++records) {
        at += 1 + static_cast<unsigned char>(held[at]) + kChecksumBytes;
    }
    checksums_.reserve(checksums_.size() + records);
    size_t offset = 0;
    while (offset < held.size()) {
        auto length = static_cast<unsigned char>(held[offset]);
        size_t rest = held.size() - offset - 1;
        // For a length of 3, at least 7 bytes must follow the length byte; fewer means the record
        // is truncated.
        if (length > kMaxDictionaryName || rest < length + kChecksumBytes) {
            return false;
        }
        std::string_view name = held.substr(offset + 1, length);
        const auto* checksum =
            reinterpret_cast<const unsigned char*>(held.data()) + offset + 1 + length;
        // The bytes 01 00 00 80 give 0x80000001, stored as -2147483647.
        uint32_t value = uint32_t{checksum[0]} | uint32_t{checksum[1]} << 8 |
                         uint32_t{checksum[2]} << 16 | uint32_t{checksum[3]} << 24;
        // try_emplace leaves an existing name untouched, so the first record of a name wins.
        checksums_.try_emplace(name, static_cast<int32_t>(value));
        offset += 1 + length + kChecksumBytes;
    }
    return true;
}

int32_t HashDictionary::LookupChecksum(std::string_view name) const {
    auto found = checksums_.find(name);
    return found == checksums_.end() ? 0 : found->second;
}

std::optional<int32_t> HashDictionary::FindChecksum(std::string_view name) const {
    auto found = checksums_.find(name);
    return found == checksums_.end() ? std::nullopt : std::optional<int32_t>(found->second);
}

bool HashDictionary::IsCurrent(std::string_view name, const std::filesystem::path& file) const {
    // An absent name compares against 0. The file is checked with its head unscrambled.
    return FileMatchesChecksum(file, LookupChecksum(name), true);
}

void HashDictionary::ForEach(
    const std::function<void(std::string_view name, int32_t checksum)>& visit) const {
    for (const auto& [name, checksum] : checksums_) {
        visit(name, checksum);
    }
}

void HashDictionary::Clear() {
    // Swapping with an empty map frees its buckets, which clear() would keep. The map goes before
    // the bytes its keys point into.
    decltype(checksums_) empty;
    checksums_.swap(empty);
    mapped_.clear();
    loaded_.clear();
}

bool AppendDictionaryRecord(std::string& file, std::string_view name, int32_t checksum) {
    if (name.size() > kMaxDictionaryName) {
        return false;
    }
    auto value = static_cast<uint32_t>(checksum);
    // The length byte fits because the name was checked against kMaxDictionaryName (127). A
    // checksum of -1 is written as FF FF FF FF.
    file.push_back(static_cast<char>(name.size()));
    file.append(name);
    for (int shift = 0; shift < 32; shift += 8) {
        file.push_back(static_cast<char>(value >> shift));
    }
    return true;
}

}  // namespace launcher
