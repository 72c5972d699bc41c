#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace launcher {

// One entry of an archive as its directory lists it.
struct ArchiveEntry {
    std::string name;
    uint64_t size = 0;  // unpacked size as declared
};

// An ordinary ZIP archive read in place from bytes in memory, which are never copied.
class ZipReader {
public:
    using Bytes = std::vector<unsigned char>;
    // Entries that declare a larger unpacked size are refused.
    static constexpr uint64_t kMaxEntrySize = uint64_t{256} << 20;

    ZipReader() = default;
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens the archive that the bytes hold; they must outlive the reader (or the next open).
    // An archive that was open before is closed first.
    bool Open(std::span<const unsigned char> bytes);
    void Close();
    bool IsOpen() const { return zip_ != nullptr; }

    // Unpacks the entry with exactly this name (case-sensitive). Nothing when the entry is
    // missing, declares more than kMaxEntrySize bytes, or does not unpack completely and
    // intact (a damaged entry is never handed out half-filled).
    std::optional<Bytes> ReadEntry(const std::string& name);
    // Every entry in directory order.
    std::vector<ArchiveEntry> ListEntries();

private:
    friend struct ZipReaderInput;  // the ZIP library's input functions over bytes_

    std::span<const unsigned char> bytes_;
    uint64_t position_ = 0;
    void* zip_ = nullptr;
};

}  // namespace launcher
