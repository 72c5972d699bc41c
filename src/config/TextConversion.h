#pragma once

#include <cstddef>
#include <string>

namespace launcher {

// Widens a zero-terminated 8-bit text: from UTF-8 when utf8 is set, otherwise from the
// system's 8-bit encoding. Each byte of an invalid or cut-off sequence becomes one U+FFFD;
// characters beyond U+FFFF become surrogate pairs where wchar_t has 16 bits. A null text
// gives "".
std::wstring TextToWide(const char* text, bool utf8);

// Converts a zero-terminated wide text into the system's "OEM" 8-bit encoding (the locale's
// encoding here, the OEM code page on Windows); characters it cannot hold become '?'. Writes the
// text and its terminator into buffer, or nothing and answers false when they do not fit into
// bufferSize bytes.
bool WideToOem(const wchar_t* wide, char* buffer, std::size_t bufferSize);

}  // namespace launcher
