#include "support/Log.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "platform/Clock.h"
#include "platform/Process.h"
#include "platform/SystemText.h"
#include "support/Lock.h"
#include "support/SafeText.h"
#include "support/Unicode.h"

namespace ostlib {
namespace {

// Room of a log line in UTF-16 units, without its terminator.
constexpr int kLineUnits = 1023;

struct LogState {
    // Serialises formatting, sink changes and sink calls.
    sync::lock::CCSLock lock;
    std::atomic<LogSink> sink{nullptr};
    std::ofstream file;
};

LogState& State() {
    static LogState state;
    return state;
}

class LockScope {
public:
    explicit LockScope(sync::lock::CBaseLock& lock) : lock_(lock) { lock_.Lock(); }
    ~LockScope() { lock_.Unlock(); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    sync::lock::CBaseLock& lock_;
};

// Cuts line to the line room, never splitting a character, and answers its length in UTF-16
// units.
int CutToLineRoom(std::wstring& line) {
    int units = 0;
    size_t kept = 0;
    while (kept < line.size()) {
        // A character is one wchar_t, or a surrogate pair where wchar_t has 16 bits.
        size_t length = 1;
        int needed = static_cast<int>(launcher::Utf16Units(line[kept]));
        if (sizeof(wchar_t) == 2 && kept + 1 < line.size() && line[kept] >= 0xD800 &&
            line[kept] <= 0xDBFF && line[kept + 1] >= 0xDC00 && line[kept + 1] <= 0xDFFF) {
            length = 2;
            needed = 2;
        }
        if (units + needed > kLineUnits) {
            break;
        }
        units += needed;
        kept += length;
    }
    line.resize(kept);
    return units;
}

// Hands the line to the sink under the log lock; answers the sink's result, or 0 without one.
int Deliver(LogLevel level, std::wstring& line) {
    LogSink sink = State().sink.load();
    if (sink == nullptr) {
        return 0;
    }
    int units = CutToLineRoom(line);
    return sink(level, line.c_str(), units);
}

std::string LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::kInfo:
            return "info";
        case LogLevel::kError:
            return "error";
        default:
            return "level " + std::to_string(static_cast<int>(level));
    }
}

// Runs under the log lock, so lines never mix.
int FileSink(LogLevel level, const wchar_t* text, int length) {
    std::ofstream& file = State().file;
    file << launcher::platform::LocalTimestamp() << " [" << LevelName(level) << "] "
         << launcher::WideToUtf8(text) << '\n';
    file.flush();
    return file ? length : 0;
}

}  // namespace

void SetLogSink(LogSink sink) {
    LockScope scope(State().lock);
    State().sink.store(sink);
}

bool IsLogSinkInstalled() {
    return State().sink.load() != nullptr;
}

void LogArgument::AppendTo(std::wstring& line) const {
    switch (kind) {
        case Kind::kUtf8:
            line += launcher::Utf8ToWide(utf8);
            break;
        case Kind::kWide:
            line += wide;
            break;
        case Kind::kSigned:
            line += std::to_wstring(static_cast<int64_t>(whole));
            break;
        case Kind::kUnsigned:
            line += std::to_wstring(whole);
            break;
    }
}

namespace {

// The format with its fields filled in order.
std::wstring FormatLine(std::string_view format, std::span<const LogArgument> arguments) {
    std::wstring line;
    size_t next = 0;
    size_t literalStart = 0;
    auto appendLiteral = [&](size_t end) {
        line += launcher::Utf8ToWide(format.substr(literalStart, end - literalStart));
    };
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '{' && format[i] != '}') {
            continue;
        }
        appendLiteral(i);
        if (format[i] == '{' && i + 1 < format.size() && format[i + 1] == '}' &&
            next < arguments.size()) {
            arguments[next++].AppendTo(line);
        } else {
            line += static_cast<wchar_t>(format[i]);  // an escaped brace
        }
        ++i;
        literalStart = i + 1;
    }
    appendLiteral(format.size());
    return line;
}

}  // namespace

int LogLine(LogLevel level, std::optional<int> errorCode, std::string_view format,
            std::span<const LogArgument> arguments) {
    if (!IsLogSinkInstalled()) {
        return 0;
    }
    std::wstring line = FormatLine(format, arguments);
    if (errorCode) {
        std::wstring message = launcher::platform::SystemErrorText(*errorCode);
        while (!message.empty() && (static_cast<uint32_t>(message.back()) & 0xFF) <= 0x32) {
            message.pop_back();
        }
        line += L' ' + std::to_wstring(*errorCode) + L' ' + message;
    }
    // Arguments come from servers, pages and movies: a line stays one line, and keeps no
    // login ticket.
    line = SafeText(line);
    LockScope scope(State().lock);
    return Deliver(level, line);
}

bool InstallFileLogSink(const std::filesystem::path& path) {
    LogState& state = State();
    LockScope scope(state.lock);
    std::ofstream file(path, std::ios::out | std::ios::app | std::ios::binary);
    if (!file) {
        return false;
    }
    state.file = std::move(file);
    state.sink.store(FileSink);
    return true;
}

bool InstallLogSinkFromEnvironment() {
    const std::optional<std::string> path = launcher::platform::EnvironmentVariable("LAUNCHER_LOG");
    if (!path || path->empty()) {
        return false;
    }
    return InstallFileLogSink(launcher::PathFromUtf8(*path));
}

}  // namespace ostlib
