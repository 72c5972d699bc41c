#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/CodePages.h"
#include "config/TextConversion.h"

namespace {

using launcher::TextToWide;
using launcher::WideToOem;

TEST(TextToWide, DecodesUtf8) {
    const struct {
        const char* name;
        const char* text;
        std::wstring wide;
    } cases[] = {
        {"Chinese caption", "启动失败", L"启动失败"},
        {"ASCII", "config/cg.txt", L"config/cg.txt"},
        {"empty", "", L""},
        {"beyond U+FFFF", "\xF0\x9F\x98\x80",
         sizeof(wchar_t) == 2 ? L"\xD83D\xDE00" : L"\U0001F600"},
        {"stray continuation byte", "a\x80z", L"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", L"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},
        // A text cut to its field width may end inside a character.
        {"cut inside a character", "启\xE5\x8A", L"启\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TextToWide(c.text, true), c.wide) << c.name;
    }
    EXPECT_EQ(TextToWide(nullptr, true), L"");
    EXPECT_EQ(TextToWide(nullptr, false), L"");
}

// The buffer must hold the converted text and its terminator; otherwise nothing is written.
// The "OEM" encoding is the locale's (UTF-8) here; on Windows the console's code page of the
// system's locale: rows for the US one (437, which differs from the programs' 1252) and the
// Chinese one (936).
TEST(WideToOem, WritesOnlyWhenTextAndTerminatorFit) {
    constexpr unsigned kAnyCodePage = 0;
    const unsigned codePage = testing_support::OemCodePage();
    if (codePage != testing_support::kUtf8CodePage && codePage != 936 && codePage != 437) {
        GTEST_SKIP() << "no rows for this system's OEM code page " << codePage;
    }
    const struct {
        unsigned codePage;
        const wchar_t* wide;
        std::string oem;
    } cases[] = {
        {kAnyCodePage, L"launcher", "launcher"},
        {testing_support::kUtf8CodePage, L"启动失败", "启动失败"},
        {936, L"启动失败", "\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC"},
        {437, L"Größe",
         "Gr\x94\xE1"
         "e"},
        {kAnyCodePage, L"", ""},
    };
    for (const auto& c : cases) {
        if (c.codePage != kAnyCodePage && c.codePage != codePage) {
            continue;
        }
        char buffer[64];
        std::memset(buffer, '#', sizeof buffer);
        const std::size_t needed = c.oem.size() + 1;
        if (needed > 1) {
            EXPECT_FALSE(WideToOem(c.wide, buffer, needed - 1)) << c.oem;
            EXPECT_EQ(buffer[0], '#') << c.oem;
        }
        EXPECT_FALSE(WideToOem(c.wide, buffer, 0)) << c.oem;
        EXPECT_EQ(buffer[0], '#') << c.oem;
        ASSERT_TRUE(WideToOem(c.wide, buffer, needed)) << c.oem;
        EXPECT_EQ(std::string(buffer), c.oem);
        EXPECT_EQ(buffer[needed], '#') << "wrote past the terminator";
    }
}

}  // namespace
