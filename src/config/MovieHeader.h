#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace launcher {

// Why bytes are not a whole Flash movie: the signature ("FWS" plain, "CWS" zlib, "ZWS" LZMA), a
// version from 1, a length that matches the header's (plain: the file's; zlib: the inflated
// movie's, so a zlib body is inflated through a small buffer, nothing kept; LZMA: the compressed
// body's, not inflated) and a frame header (stage rectangle, frame rate and count) that fits the
// movie. Nothing when the bytes pass.
std::optional<std::string> MovieHeaderProblem(std::span<const unsigned char> bytes);

}  // namespace launcher
