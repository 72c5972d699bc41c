#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/File.h"

namespace launcher {

// Files the server lately answered from, kept open with the stamp they had when they were
// opened. A file found at its path with that same stamp (the same file, unchanged) is answered
// from the handle kept: one look at the path instead of an open, a look at the open file and a
// close. Any change (a new file under the name, a write, a link in its place) changes the stamp,
// and the file is opened afresh the careful way. Where a file cannot be stamped without opening it
// (Windows), nothing is kept.
class OpenFiles {
public:
    using Shared = std::shared_ptr<const platform::UniqueFile>;

    // At most this many handles are kept; a full set gives one up for the next.
    static constexpr size_t kMostKept = 64;

    // The handle kept for path when the file there now has the stamp it was opened with, which
    // goes to stamp; null otherwise. A path with no handle kept costs no look at the file.
    Shared FindUnchanged(const std::filesystem::path& path, platform::FileStamp* stamp);
    // Keeps file, opened at path with stamp, in place of what was kept for path.
    void Keep(const std::filesystem::path& path, const platform::FileStamp& stamp, Shared file);
    // Lets every handle go (packets still sending keep theirs until they are done).
    void Clear();

private:
    struct Kept {
        platform::FileStamp stamp;
        Shared file;
    };

    std::mutex mutex;
    std::unordered_map<std::filesystem::path::string_type, Kept> kept;
};

}  // namespace launcher
