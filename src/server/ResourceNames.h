#pragma once

#include <filesystem>
#include <string_view>

// What names of the game's resources the cache takes, and where it never goes.
namespace launcher {

// What a name must not be: absolute, with a drive colon, a ".." component, a backslash or a
// NUL byte (each could lead outside the local directory or be read differently by the system),
// or the name of a download's partial file, which is never whole.
bool IsAcceptableName(std::string_view name);

// True when a folder or file on the way from base to base / relative is a symbolic link: the
// cache is never read or written through one.
bool PassesThroughLink(const std::filesystem::path& base, const std::filesystem::path& relative);

}  // namespace launcher
