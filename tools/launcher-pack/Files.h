#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace launcher::pack {

// The path in UTF-8 with "/" between its parts: how the launcher and the game name a file below
// a folder. (On Windows the standard library's narrow texts of paths are not UTF-8 both ways:
// names go through PathToUtf8 and PathFromUtf8.)
std::string GenericUtf8(const std::filesystem::path& path);

// The whole content of a file; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

// Writes the file under a temporary name beside it, then renames it into place, so a reader
// never sees it half-written. The file gets the given permission bits.
bool WriteFileAtomically(const std::filesystem::path& path, std::string_view data,
                         unsigned mode = 0644);

}  // namespace launcher::pack
