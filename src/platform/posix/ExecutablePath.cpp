/*
 * Finds the running program's file by reading the /proc/self/exe link, and answers an empty path
 * on any failure.
 */
#include "platform/ExecutablePath.h"

#include <system_error>

namespace launcher::platform {

std::filesystem::path ExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

}  // namespace launcher::platform
