#pragma once

#include <optional>
#include <string>
#include <string_view>

// Texts in the system's own 8-bit encoding, the system's error messages and wide formatting.
//
// The system's 8-bit encoding is the one of the user's locale (LC_ALL, LC_CTYPE or LANG, as
// the environment names it), whatever locale the process itself has selected. The plain
// "C"/"POSIX" locale counts as UTF-8, the encoding of every 8-bit text in this program. On
// Windows it is the "ANSI" code page of the system's locale.
namespace launcher::platform {

// Converts a wide text to the system's 8-bit encoding. Characters the encoding cannot hold
// become '?' and set *ok to false; otherwise *ok is true. Embedded zeros are kept.
std::string WideToLocale(std::wstring_view text, bool* ok = nullptr);
// Converts a text in the system's 8-bit encoding to wide. Invalid byte sequences become
// U+FFFD and set *ok to false; otherwise *ok is true. Embedded zeros are kept.
std::wstring LocaleToWide(std::string_view text, bool* ok = nullptr);

// Converts a wide text to the encoding of the console's programs: on Windows the "OEM" code
// page of the system's locale (the one the console shows 8-bit text in), elsewhere the same
// encoding as WideToLocale. Otherwise as WideToLocale.
std::string WideToOem(std::wstring_view text, bool* ok = nullptr);

// A configuration text that is not UTF-8, read in the encoding operators' editors write where
// the platform reads one: here GB18030 (a superset of GBK, what editors on Chinese Windows save),
// converted to UTF-8. None when the text is not valid GB18030 either, and always on Windows,
// where such texts keep their bytes and the system's code page reads them.
struct LegacyText {
    std::string utf8;
    const char* encoding;  // its name, as tools report it
};
std::optional<LegacyText> ReadLegacyText(std::string_view text);

// The system's message text for an operating-system error code (errno values here; system
// and WinSock error codes on Windows).
std::wstring SystemErrorText(int code);

}  // namespace launcher::platform
