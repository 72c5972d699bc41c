/*
 * Checks resource names and paths before the cache touches the disk. IsAcceptableName judges a
 * name by its text alone. PassesThroughLink walks an existing path one component at a time,
 * looking for symbolic links.
 */
#include "server/ResourceNames.h"

#include <system_error>

#include "net/PartialDownload.h"

namespace launcher {

bool IsAcceptableName(std::string_view name) {
    // The explicit length of 3 keeps the NUL byte in the set of rejected characters; a plain
    // literal would end at it.
    if (name.empty() || name.front() == '/' || IsPartialDownloadName(name) ||
        name.find_first_of(std::string_view(":\\\0", 3)) != name.npos) {
        return false;
    }
    size_t start = 0;
    for (;;) {
        size_t end = name.find('/', start);
        // On the last component, end is npos, so end - start wraps to a huge count and substr
        // takes the rest. That way "a/.." is rejected here too.
        if (name.substr(start, end - start) == "..") {
            return false;
        }
        if (end == name.npos) {
            return true;
        }
        start = end + 1;
    }
}

bool PassesThroughLink(const std::filesystem::path& base, const std::filesystem::path& relative) {
    std::filesystem::path walked = base;
    for (const std::filesystem::path& component : relative) {
        walked /= component;
        std::error_code error;
        std::filesystem::file_status status = std::filesystem::symlink_status(walked, error);
        if (std::filesystem::is_symlink(status)) {
            return true;
        }
        if (error || !std::filesystem::exists(status)) {
            return false;  // nothing further exists yet
        }
    }
    return false;
}

}  // namespace launcher
