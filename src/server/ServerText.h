#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Text helpers of the resource server: log arguments are UTF-8, limits count UTF-16 units.
namespace launcher {

std::string WideToUtf8(std::wstring_view text);
std::string PathToUtf8(const std::filesystem::path& path);
// UTF-16 units of the text, counted the same on every platform.
size_t Utf16Units(std::wstring_view text);
size_t Utf16Units(const std::filesystem::path& path);

}  // namespace launcher
