#pragma once

#include <cstdint>
#include <string_view>

namespace ostlib::string {

// The run of decimal digits at the start of text (none: 0), clamped to limit.
uint64_t ReadDigits(std::string_view text, uint64_t limit);

// Reads a decimal number like strtoll: leading white space, an optional sign, digits up to
// the first other character (none: 0); out of range values are clamped to 64 bits.
int64_t ReadInteger(std::string_view text);

}  // namespace ostlib::string
