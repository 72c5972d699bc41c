#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace launcher::platform {

// A whole file mapped read-only into memory. The file stays open and the bytes stay mapped
// until Close or destruction.
class MappedFile {
public:
    enum class OpenResult {
        kOpened,
        kCannotOpen,  // the file does not exist or cannot be read
        kCannotMap,   // the system refused the mapping (an empty file is not mapped either)
        kCannotView,  // the mapping exists but no view of it could be made
    };

    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens an existing file for reading (others may read it too) and maps all of it. A file
    // that was open before is closed first.
    OpenResult Open(const std::filesystem::path& path);
    void Close();

    // The mapped bytes in file layout; empty when nothing is mapped.
    std::span<const unsigned char> Bytes() const { return {view_, size_}; }

private:
    std::intptr_t file_ = -1;  // the operating system's file handle
    const unsigned char* view_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace launcher::platform
