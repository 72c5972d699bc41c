#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Base64 with the standard alphabet and padding (RFC 4648, section 4).
namespace launcher {

bool IsBase64Char(char c);

std::string EncodeBase64(std::span<const uint8_t> bytes);

// The bytes text encodes. Blanks, tabs and line breaks anywhere are ignored; anything else that
// is not the alphabet, a length (without them) that is not a multiple of four, or text after
// the padding gives nothing.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text);

}  // namespace launcher
