/*
 * Tests the log front end: formatting arguments into a UTF-16 line and handing it to the single
 * installed sink. It also covers cutting lines to 1023 units, escaping and masking, appending an
 * error code with the system's message, and file sinks chosen by path or by the LAUNCHER_LOG
 * variable. The LogLines fixture installs RecordingSink before each test and removes it after, so
 * every Log call appends to the global lines vector and answers 77, showing the caller gets the
 * sink's own answer. Tests without the fixture set or clear the sink themselves, because the sink
 * is process-wide state.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

#include <atomic>
#include <cerrno>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/ScopedEnv.h"
#include "common/TestFiles.h"
#include "platform/SystemText.h"
#include "support/Log.h"
#include "support/Unicode.h"

using ostlib::Log;
using ostlib::LogError;
using ostlib::LogLevel;
using testing_support::ReadFile;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Records one sink call: the level as a number, the text copied out of the borrowed pointer, and
// the length the logger reported.
struct Line {
    int level;
    std::wstring text;
    int length;
};

std::vector<Line> lines;

// Keeps the level's number: the numbers are what sinks and log files have always been given.
int RecordingSink(LogLevel level, const wchar_t* text, int length) {
    lines.push_back(Line{static_cast<int>(level), text, length});
    return 77;
}

class LogLines : public ::testing::Test {
protected:
    void SetUp() override {
        lines.clear();
        ostlib::SetLogSink(RecordingSink);
    }
    void TearDown() override { ostlib::SetLogSink(nullptr); }
};

TEST(LogWithoutSink, AnswersZero) {
    ostlib::SetLogSink(nullptr);
    EXPECT_FALSE(ostlib::IsLogSinkInstalled());
    // With no sink installed, both calls answer 0 instead of a sink's value.
    EXPECT_EQ(Log(LogLevel::kInfo, "progress {}", 1), 0);
    EXPECT_EQ(LogError(ENOENT, "failed {}", "x"), 0);
}

TEST_F(LogLines, SinkReceivesTheFormattedLineAndItsUtf16Length) {
    EXPECT_TRUE(ostlib::IsLogSinkInstalled());
    EXPECT_EQ(Log(LogLevel::kInfo, "client {} from {} ({})", 12, L"127.0.0.1", "\xE4\xBD\xA0"), 77);
    EXPECT_EQ(Log(LogLevel::kError, "face \U0001F600"), 77);
    // Escaped braces, numbers of every width and sign, a path.
    EXPECT_EQ(
        Log(LogLevel::kInfo, "{{{}}} {} {}", -5, UINT64_MAX, std::filesystem::path("a/b.swf")), 77);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].text, L"{-5} 18446744073709551615 a/b.swf");
    // kInfo reaches the sink as 2 and kError as 3.
    EXPECT_EQ(lines[0].level, 2);
    EXPECT_EQ(lines[0].text, L"client 12 from 127.0.0.1 (你)");
    // The length counts UTF-16 units: 7 for "client ", 2 for the number, 6 for " from ", 9 for the
    // address, 2 for " (", 1 for the character and 1 for ")", 28 in all.
    EXPECT_EQ(lines[0].length, 28);
    EXPECT_EQ(lines[1].level, 3);
    EXPECT_EQ(lines[1].length, 7);  // the emoji takes two UTF-16 units
}

// What servers and movies send stays on one line and keeps the secrets out.
TEST_F(LogLines, LinesAreMadeSafe) {
    ostlib::AddSecret("LOGGEDTICKET99");
    Log(LogLevel::kInfo, "from server: {} {}", "a\r\n\x1b[31mb", L"t=LOGGEDTICKET99");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, L"from server: a\\x0D\\x0A\\x1B[31mb t=***");
}

TEST_F(LogLines, LongLinesAreCutTo1023Utf16Units) {
    struct Case {
        std::wstring text;
        std::wstring kept;
        int length;
    };
    std::wstring x1022(1022, L'x');
    // At most 1023 units are kept. In the third case the emoji would take units 1023 and 1024, so
    // both are dropped and 1022 remain. In the fourth the emoji comes first, and 1021 x's fill the
    // rest.
    for (const Case& c : {Case{std::wstring(1023, L'a'), std::wstring(1023, L'a'), 1023},
                          Case{std::wstring(5000, L'b'), std::wstring(1023, L'b'), 1023},
                          Case{x1022 + L"\U0001F600", x1022, 1022},  // never half a pair
                          Case{L"\U0001F600" + x1022, L"\U0001F600" + x1022.substr(1), 1023}}) {
        lines.clear();
        Log(LogLevel::kInfo, "{}", c.text.c_str());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].text, c.kept);
        EXPECT_EQ(lines[0].length, c.length);
    }
}

#ifdef _WIN32
// The system's messages vary with its language and version; each ends in a full stop (Windows
// adds a line break), which goes with every other last character whose low byte is 0x32 or less
// (the ideographic full stop U+3002 of Chinese messages among them).
TEST_F(LogLines, LogErrorAppendsTheCodeAndTheSystemMessage) {
    constexpr int kFileNotFound = 2;
    constexpr int kAccessDenied = 5;
    for (int code : {kFileNotFound, kAccessDenied}) {
        SCOPED_TRACE(code);
        lines.clear();
        EXPECT_EQ(LogError(code, "open {}:", L"a.swf"), 77);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 3);
        const std::wstring& line = lines[0].text;
        EXPECT_EQ(lines[0].length, static_cast<int>(line.size()));
        const std::wstring prefix = L"open a.swf: " + std::to_wstring(code) + L" ";
        ASSERT_TRUE(line.starts_with(prefix)) << testing::PrintToString(line);
        // Only the shape of the message is checked, not its wording. The line starts with the
        // text, the code and a space. What follows must be a prefix of the system's message ending
        // on a character whose low byte exceeds 0x32. Every character cut from the message has a
        // low byte of 0x32 or less.
        const std::wstring kept = line.substr(prefix.size());
        const std::wstring message = launcher::platform::SystemErrorText(code);
        ASSERT_FALSE(kept.empty());
        ASSERT_TRUE(message.starts_with(kept)) << testing::PrintToString(message);
        EXPECT_GT(static_cast<unsigned>(kept.back()) & 0xFF, 0x32u);
        const std::wstring cut = message.substr(kept.size());
        EXPECT_FALSE(cut.empty());  // at least the full stop
        for (wchar_t c : cut) {
            EXPECT_LE(static_cast<unsigned>(c) & 0xFF, 0x32u) << testing::PrintToString(cut);
        }
    }
    lines.clear();
    // 1020 units plus " 2 " reach the 1023 limit, so no room remains for any of the message.
    LogError(kFileNotFound, "{}", std::wstring(1020, L'z').c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::wstring(1020, L'z') + L" 2 ");
}
#else
TEST_F(LogLines, LogErrorAppendsTheCodeAndTheSystemMessage) {
    struct Case {
        int code;
        std::wstring line;
    };
    // For 1002 the trailing "1002" and the space before it all have low bytes of 0x32 or less, so
    // they are trimmed back to the "r". For 1003 the final "3", 0x33, stops the trimming at once.
    for (const Case& c : {Case{ENOENT, L"open a.swf: 2 No such file or directory"},
                          Case{EACCES, L"open a.swf: 13 Permission denied"},
                          // Trailing characters with a low byte up to 0x32 go: "...error 1002".
                          Case{1002, L"open a.swf: 1002 Unknown error"},
                          Case{1003, L"open a.swf: 1003 Unknown error 1003"}}) {
        lines.clear();
        EXPECT_EQ(LogError(c.code, "open {}:", "a.swf"), 77);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, 3);
        EXPECT_EQ(lines[0].text, c.line);
        EXPECT_EQ(lines[0].length, static_cast<int>(c.line.size()));
    }
    lines.clear();
    // 1020 + 3 = 1023 units, so the code still fits but the message is dropped entirely.
    LogError(ENOENT, "{}", std::wstring(1020, L'z').c_str());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, std::wstring(1020, L'z') + L" 2 ");
}
#endif

// inside counts the threads now in ExclusiveSink; overlapped records whether any thread entered
// while another was still there.
std::atomic<int> inside{0};
std::atomic<bool> overlapped{false};

int ExclusiveSink(LogLevel, const wchar_t*, int) {
    if (inside.fetch_add(1) != 0) {
        overlapped = true;
    }
    // Yielding widens the window in which a second caller would be seen inside, should sink calls
    // ever overlap.
    std::this_thread::yield();
    inside.fetch_sub(1);
    return 1;
}

TEST(LogThreads, TheSinkIsNeverEnteredTwiceAtOnce) {
    ostlib::SetLogSink(ExclusiveSink);
    std::vector<std::thread> threads;
    // Four threads alternate Log and LogError, so both paths are checked for exclusive entry into
    // the sink.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 2000; ++i) {
                if (i % 2 == 0) {
                    Log(LogLevel::kInfo, "thread {} line {}", t, i);
                } else {
                    LogError(EIO, "thread {} line {}", t, i);
                }
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    ostlib::SetLogSink(nullptr);
    EXPECT_FALSE(overlapped.load());
}

class FileLog : public ::testing::Test {
protected:
    void TearDown() override { ostlib::SetLogSink(nullptr); }
    // Holds LAUNCHER_LOG unset for the test's lifetime so the caller's environment cannot choose a
    // file; dir gives each test its own directory.
    ScopedEnv noLogVariable{"LAUNCHER_LOG", std::nullopt};
    TempDir dir;
};

TEST_F(FileLog, AppendsUtf8LinesWithTimeAndLevel) {
    // The existing line must stay first in the file, which shows the sink appends instead of
    // truncating.
    WriteFile(dir / "launcher.log", "earlier line\n");
    ASSERT_TRUE(ostlib::InstallFileLogSink(dir / "launcher.log"));
    EXPECT_TRUE(ostlib::IsLogSinkInstalled());
    // 16 is the line's length in UTF-16 units: five characters, then " port ", then five digits.
    EXPECT_EQ(Log(LogLevel::kInfo, "资源服务器 port {}", 10086), 16);
    LogError(ENOENT, "missing {}", "a.swf");
    // A level with no name is written as "level" followed by its number.
    Log(static_cast<LogLevel>(7), "other");

    std::string text = ReadFile(dir / "launcher.log");
    // Each line starts with a date and a time to the millisecond, then the level in brackets.
    const std::string stamp = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";
#ifdef _WIN32
    // The system's message in its language, without its full stop and line break.
    const std::string notFound = "[^\r\n]*[^.\r\n]";
#else
    const std::string notFound = "No such file or directory";
#endif
    std::regex expected("earlier line\n" + stamp +
                        " \\[info\\] \xE8\xB5\x84\xE6\xBA\x90\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99"
                        "\xA8 port 10086\n" +
                        stamp + " \\[error\\] missing a.swf 2 " + notFound + "\n" + stamp +
                        " \\[level 7\\] other\n");
    // regex_match must cover the whole file, so an extra line or a missing newline fails.
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(FileLog, AFileThatCannotBeOpenedKeepsTheCurrentSink) {
    ASSERT_TRUE(ostlib::InstallFileLogSink(dir / "first.log"));
    std::filesystem::create_directory(dir / "folder");
    // A directory and a path inside a missing directory both fail to open, and each failure leaves
    // first.log as the sink, which the following Log call proves.
    EXPECT_FALSE(ostlib::InstallFileLogSink(dir / "folder"));
    EXPECT_FALSE(ostlib::InstallFileLogSink(dir / "missing" / "x.log"));
    Log(LogLevel::kInfo, "still here");
    EXPECT_NE(ReadFile(dir / "first.log").find("still here"), std::string::npos);
}

TEST_F(FileLog, EnvironmentNamesTheFile) {
    // With the variable unset, and again when it is set to an empty string, no sink is installed.
    EXPECT_FALSE(ostlib::InstallLogSinkFromEnvironment());
    {
        ScopedEnv empty("LAUNCHER_LOG", "");
        EXPECT_FALSE(ostlib::InstallLogSinkFromEnvironment());
        EXPECT_FALSE(ostlib::IsLogSinkInstalled());
    }

    // A non-ASCII file name passes through the variable as UTF-8 and must reach the same file.
    std::filesystem::path path = dir / "日志.log";
    ScopedEnv named("LAUNCHER_LOG", launcher::PathToUtf8(path));
    ASSERT_TRUE(ostlib::InstallLogSinkFromEnvironment());
    Log(LogLevel::kInfo, "from the environment");
    EXPECT_NE(ReadFile(path).find("[info] from the environment\n"), std::string::npos);
}

}  // namespace
