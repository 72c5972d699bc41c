#pragma once

#include <filesystem>
#include <string_view>

// Names of the files a download leaves beside its target while it runs: the partial file that
// receives the body, and the small file that keeps the content server's validator (its ETag or
// Last-Modified) so that a download cut off can go on where it stopped.
namespace launcher {

// The partial file of a download into target: target's name followed by ".partial".
std::filesystem::path PartialPathFor(const std::filesystem::path& target);
// The validator kept for a partial file: its name followed by ".validator".
std::filesystem::path ValidatorPathFor(const std::filesystem::path& partial);

// True when the last component of a resource name (UTF-8, "/" separators) names a partial
// file or its validator, which the resource server never answers from.
bool IsPartialDownloadName(std::string_view name);

}  // namespace launcher
