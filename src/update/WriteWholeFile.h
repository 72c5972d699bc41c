#pragma once

#include <cstddef>
#include <filesystem>

namespace launcher {

// Writes the bytes to path, replacing any file there. The bytes go to a temporary file in the
// same folder first, which is renamed to path only once every byte is written, so path never
// holds a partial file. False when the file cannot be created, written or renamed; path is
// then unchanged and no temporary file is left behind, and *systemError (when given) holds the
// system's error code.
bool WriteWholeFile(const std::filesystem::path& path, const void* data, size_t length,
                    int* systemError = nullptr);

}  // namespace launcher
