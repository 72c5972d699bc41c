#include "update/WriteWholeFile.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include "platform/File.h"
#include "support/Stream.h"
#include "update/Checksum.h"

namespace launcher {
namespace {

// Each write call hands the system at most this much.
constexpr size_t kChunk = size_t{1} << 30;

// A name beside path that no other writer picks: concurrent writers of one path each finish
// their own file and the last rename wins.
std::filesystem::path TemporaryPathFor(const std::filesystem::path& path) {
    std::random_device random;
    uint64_t suffix = (uint64_t{random()} << 32) | random();
    char text[24];
    std::snprintf(text, sizeof text, ".%016llx", static_cast<unsigned long long>(suffix));
    std::filesystem::path temporary = path;
    temporary += text;
    temporary += ".tmp";
    return temporary;
}

bool WriteAll(const std::filesystem::path& path, const void* data, size_t length) {
    ostlib::stream::CFileStream file(path, ostlib::stream::StreamCreate);
    if (!file.IsOpen()) {
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    while (length > 0) {
        size_t chunk = length < kChunk ? length : kChunk;
        int64_t written = file.Write(bytes, static_cast<int64_t>(chunk));
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

bool WriteWholeFile(const std::filesystem::path& path, const void* data, size_t length,
                    int* systemError) {
    std::filesystem::path temporary = TemporaryPathFor(path);
    std::error_code error;
    if (!WriteAll(temporary, data, length)) {
        const int reason = platform::FileLastError();
        std::filesystem::remove(temporary, error);
        if (systemError != nullptr) {
            *systemError = reason;
        }
        return false;
    }
    error = platform::RenameReplacing(temporary, path);
    ContentCrcCache::Instance().Forget(path);
    if (error) {
        if (systemError != nullptr) {
            *systemError = error.value();
        }
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace launcher
