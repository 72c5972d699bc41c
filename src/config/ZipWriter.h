#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace launcher {

// Writes an ordinary ZIP archive (deflated entries) to a file. Used by the operator's tool
// to build skins and zipped dictionaries, and by the tests to build fixtures.
class ZipWriter {
public:
    explicit ZipWriter(const std::filesystem::path& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool IsOpen() const { return zip_ != nullptr; }
    // Adds one entry; the name is stored exactly as given ("/" separators).
    bool Add(const std::string& name, std::string_view data);
    // Writes the central directory; true when the archive is complete on disk.
    bool Close();

private:
    void* zip_ = nullptr;
    bool failed_ = false;
};

}  // namespace launcher
