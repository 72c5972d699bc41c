#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
TEST(WideToOem, WritesOnlyWhenTextAndTerminatorFit) {
    const struct {
        const wchar_t* wide;
        std::string oem;  // in the locale's encoding (UTF-8 here)
    } cases[] = {
        {L"launcher", "launcher"},
        {L"启动失败", "启动失败"},
        {L"", ""},
    };
    for (const auto& c : cases) {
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
