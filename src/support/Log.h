#pragma once

#include <filesystem>

namespace ostlib {

// How much a log line matters. The numbers are what log files and sinks have always been given.
enum class LogLevel : int {
    kInfo = 2,   // progress, and what happened
    kError = 3,  // something failed
};

// Receives one finished log line: its level, the text and its length in UTF-16 units. Calls
// are serialised; a sink must not log itself.
using LogSink = int (*)(LogLevel level, const wchar_t* text, int length);

// Installs (or with null removes) the sink. When this returns, the old sink is not running.
void SetLogSink(LogSink sink);
bool IsLogSinkInstalled();

// Formats a line and hands it to the sink, answering the sink's result; answers 0 at once when
// no sink is installed. Lines are cut to 1023 UTF-16 units.
//
// Format strings follow ISO C on every platform: %ls for const wchar_t*, %s for a UTF-8
// const char*, %d/%u/%lld... as usual.
int Log(LogLevel level, const wchar_t* format, ...);
// Like Log at LogLevel::kError, with " <code> " and the system's message text for the error code
// appended (its trailing characters with a low byte of 0x32 or less removed).
int LogError(int code, const wchar_t* format, ...);

// Installs a sink that appends each line to the file as UTF-8 text with a timestamp and the
// level. False when the file cannot be opened (the current sink stays).
bool InstallFileLogSink(const std::filesystem::path& path);
// Installs the file sink for the path in LAUNCHER_LOG when that is set; false otherwise.
bool InstallLogSinkFromEnvironment();

}  // namespace ostlib
