#pragma once

// The system's 8-bit encodings as code page numbers, for tests whose expected bytes depend on
// them: on Windows the "ANSI" code page of the programs' texts and the "OEM" one of the console,
// both set by the system's locale; elsewhere both are the locale's encoding, which the tests
// take to be UTF-8 (the plain "C" locale counts as UTF-8 as well).
namespace testing_support {

inline constexpr unsigned kUtf8CodePage = 65001;

unsigned AnsiCodePage();
unsigned OemCodePage();

}  // namespace testing_support
