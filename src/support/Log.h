#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

// Lines that leave the program go through SafeText; front ends reach it through this header.
#include "support/SafeText.h"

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

// One argument of a log line: a text, in UTF-8 (char) or wide (wchar_t), a path, or a whole
// number. It refers to the caller's value, which lives until the line is written.
class LogArgument {
public:
    LogArgument(const char* text) : kind(Kind::kUtf8), utf8(text != nullptr ? text : "(null)") {}
    LogArgument(std::string_view text) : kind(Kind::kUtf8), utf8(text) {}
    LogArgument(const std::string& text) : kind(Kind::kUtf8), utf8(text) {}
    LogArgument(const wchar_t* text)
        : kind(Kind::kWide), wide(text != nullptr ? text : L"(null)") {}
    LogArgument(std::wstring_view text) : kind(Kind::kWide), wide(text) {}
    LogArgument(const std::wstring& text) : kind(Kind::kWide), wide(text) {}
    // Its native form: UTF-8 bytes here, UTF-16 on Windows.
    LogArgument(const std::filesystem::path& path) : LogArgument(path.native()) {}
    template <std::integral Number>
    requires(!std::same_as<Number, bool> && !std::same_as<Number, char> &&
             !std::same_as<Number, wchar_t>) LogArgument(Number number)
        : kind(std::is_signed_v<Number> ? Kind::kSigned : Kind::kUnsigned),
          whole(static_cast<uint64_t>(number)) {}

    // Appends the argument to a line.
    void AppendTo(std::wstring& line) const;

private:
    enum class Kind { kUtf8, kWide, kSigned, kUnsigned };
    Kind kind;
    std::string_view utf8;
    std::wstring_view wide;
    uint64_t whole = 0;  // a signed number in two's complement
};

namespace detail {

// The number of fields ("{}") of a format; -1 for a brace that is neither a field nor an
// escaped brace ("{{", "}}").
consteval int CountLogFields(std::string_view format) {
    int fields = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}') {
            ++fields;
            ++i;
        } else if ((format[i] == '{' || format[i] == '}') && i + 1 < format.size() &&
                   format[i + 1] == format[i]) {
            ++i;
        } else if (format[i] == '{' || format[i] == '}') {
            return -1;
        }
    }
    return fields;
}

// Not constant: reaching it while compiling a LogFormat stops the build.
inline void LogFormatDoesNotMatchItsArguments() {}

}  // namespace detail

// A line's format, UTF-8, checked against the arguments while compiling: each "{}" takes the
// next argument; "{{" and "}}" stand for braces.
template <typename... Args>
class LogFormat {
public:
    template <size_t N>
    consteval LogFormat(const char (&literal)[N]) : text(literal, N - 1) {
        if (detail::CountLogFields(text) != static_cast<int>(sizeof...(Args))) {
            detail::LogFormatDoesNotMatchItsArguments();
        }
    }
    std::string_view Text() const { return text; }

private:
    std::string_view text;
};

// Formats a line and hands it to the sink, answering the sink's result; answers 0 at once when
// no sink is installed. The line is made safe first (support/SafeText.h: secrets masked,
// control characters escaped), then cut to 1023 UTF-16 units. With an error code, " <code> " and
// the system's message text for it follow (its trailing characters with a low byte of 0x32 or
// less removed).
int LogLine(LogLevel level, std::optional<int> errorCode, std::string_view format,
            std::span<const LogArgument> arguments);

namespace detail {

template <typename... Args>
int LogWith(LogLevel level, std::optional<int> errorCode, std::string_view format,
            const Args&... args) {
    if (!IsLogSinkInstalled()) {
        return 0;
    }
    const LogArgument arguments[] = {LogArgument(args)..., LogArgument(0)};
    return LogLine(level, errorCode, format, std::span(arguments, sizeof...(Args)));
}

}  // namespace detail

//   ostlib::Log(ostlib::LogLevel::kInfo, "client {} from {}", id, address);
template <typename... Args>
int Log(LogLevel level, LogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
    return detail::LogWith(level, std::nullopt, format.Text(), args...);
}

// At LogLevel::kError, with the error code and the system's text for it.
//   ostlib::LogError(error, "cannot open {}", path);
template <typename... Args>
int LogError(int code, LogFormat<std::type_identity_t<Args>...> format, const Args&... args) {
    return detail::LogWith(LogLevel::kError, code, format.Text(), args...);
}

// Installs a sink that appends each line to the file as UTF-8 text with a timestamp and the
// level. False when the file cannot be opened (the current sink stays).
bool InstallFileLogSink(const std::filesystem::path& path);
// Installs the file sink for the path in LAUNCHER_LOG when that is set; false otherwise.
bool InstallLogSinkFromEnvironment();

}  // namespace ostlib
