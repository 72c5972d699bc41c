#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace launcher {

// The address a link opens in the player's web browser, or none when it must not be opened.
// Links come from the skin and from the game's movie and pages, so only web addresses open:
// http and https (scheme in any case; it comes back in lower case), never a file, a program or
// another scheme. Text without a scheme is read the way a browser's address bar reads it:
// "www.example.com/x" and "example.com:8080" open as "http://..."; text that looks like a
// path ("/", "\", ".", "~" at its start, or a drive letter) opens nothing. Spaces around the
// text are dropped; control characters inside it refuse it.
//
// Both desktop front ends open links through this rule only.
std::optional<std::string> OpenableWebAddress(std::string_view text);

}  // namespace launcher
