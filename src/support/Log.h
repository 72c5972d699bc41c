#pragma once

#include <filesystem>

namespace ostlib {

// Receives one finished log line: level (2 progress, 3 error), the text and its length in
// UTF-16 units. Calls are serialised; a sink must not log itself.
using LogSink = int (*)(int level, const wchar_t* text, int length);

// Installs (or with null removes) the sink. When this returns, the old sink is not running.
void SetLogSink(LogSink sink);
bool IsLogSinkInstalled();

// Formats a line and hands it to the sink, answering the sink's result; answers 0 at once when
// no sink is installed. Lines are cut to 1023 UTF-16 units.
//
// Format strings follow ISO C on every platform: %ls for const wchar_t*, %s for a UTF-8
// const char*, %d/%u/%lld... as usual.
int Log(int level, const wchar_t* format, ...);
// Like Log at level 3, with " <code> " and the system's message text for the error code
// appended (its trailing characters with a low byte of 0x32 or less removed).
int LogError(int code, const wchar_t* format, ...);

// Installs a sink that appends each line to the file as UTF-8 text with a timestamp and the
// level. False when the file cannot be opened (the current sink stays).
bool InstallFileLogSink(const std::filesystem::path& path);
// Installs the file sink for the path in LAUNCHER_LOG when that is set; false otherwise.
bool InstallLogSinkFromEnvironment();

}  // namespace ostlib
