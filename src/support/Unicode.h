#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Paths as UTF-8 text, and text lengths in UTF-16 units. Inside the program 8-bit texts are
// UTF-8; where a limit is stated in UTF-16 units, it is counted so on every platform.
namespace launcher {

// The path that the UTF-8 text names: its bytes here, its wide form (Utf8ToWide) on Windows,
// where bytes that are no UTF-8 become U+FFFD as they do in every other text.
std::filesystem::path PathFromUtf8(std::string_view text);
// The path as UTF-8 text (on Windows an unpaired surrogate in the name becomes U+FFFD).
std::string PathToUtf8(const std::filesystem::path& path);

// The wide text as UTF-8 (surrogate pairs joined where wchar_t has 16 bits); an unpaired
// surrogate or a value beyond U+10FFFF becomes U+FFFD.
std::string WideToUtf8(std::wstring_view text);
// The UTF-8 text as wide text: each byte of an invalid or cut-off sequence becomes one U+FFFD;
// characters beyond U+FFFF become surrogate pairs where wchar_t has 16 bits.
std::wstring Utf8ToWide(std::string_view text);

// Decodes one well-formed UTF-8 sequence at the start of text into c and answers its length,
// or answers 0 when the bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF included, and a sequence cut off by the end of text).
std::size_t DecodeUtf8(std::string_view text, char32_t& c);
// True when the whole text is well-formed UTF-8 (DecodeUtf8 reads it to its end).
bool IsUtf8(std::string_view text);

// UTF-16 units of a wide character (two for one beyond U+FFFF where wchar_t has 32 bits) and of
// a wide text.
std::size_t Utf16Units(wchar_t c);
std::size_t Utf16Units(std::wstring_view text);
// UTF-16 units of a UTF-8 text; each byte that is not part of a well-formed sequence counts
// one unit, as the U+FFFD it is shown as.
std::size_t Utf16UnitsOfUtf8(std::string_view text);
// UTF-16 units of the path as the system holds it (its bytes read as UTF-8 on POSIX).
std::size_t Utf16Units(const std::filesystem::path& path);

}  // namespace launcher
