#pragma once

#include <string>
#include <string_view>

// What the program writes where people read it (its log, its messages, the terminal) comes
// partly from outside: the game address and the game's variables carry the player's login
// ticket, and servers and movies send text with control characters in it.
namespace ostlib {

// Values shorter than this are never taken as secrets: they would mask ordinary words and
// numbers (a port, "demo") wherever they appear.
inline constexpr size_t kShortestSecret = 8;

// Remembers a value that must never be written out, such as a login ticket, for the rest of
// the process. Safe from any thread.
void AddSecret(std::string_view value);

// Every value of a query ("name=value&...", the part of an address after its "?", or the whole
// text when it has none) as a secret.
void AddQuerySecrets(std::string_view text);

// text as it may be written out: each secret replaced by "***", and each control character
// (U+0000 to U+001F, U+007F to U+009F) written as "\xNN", so that nothing a server or movie
// sent can end a line, move the cursor or drive a terminal.
std::string SafeText(std::string_view utf8);
std::wstring SafeText(std::wstring_view text);

}  // namespace ostlib
