#include "support/Unicode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using launcher::PathFromUtf8;
using launcher::PathToUtf8;
using launcher::Utf16Units;
using launcher::Utf16UnitsOfUtf8;

// Limits stated in UTF-16 units count the same for a UTF-8 text, for the path it names and for
// its wide form, on every platform. Bytes that are no character count one each, as the U+FFFD
// they are shown as.
TEST(UnicodeTest, CountsUtf16UnitsOfTextsAndPaths) {
    const struct {
        const char* what;
        std::string utf8;
        std::wstring wide;  // empty: the text is no well-formed UTF-8
        size_t units;
    } cases[] = {
        {"ASCII", "game/a b.swf", L"game/a b.swf", 12},
        {"two and three bytes", "é/游戏", L"é/游戏", 4},
        {"beyond the BMP", "\xF0\x9F\x8E\xAE.png", L"\U0001F3AE.png", 6},
        {"a lone continuation byte", "a\x80z", L"", 3},
        {"a lead byte cut off by the end", "ab\xE6\xB8", L"", 4},
        {"a four-byte lead before ASCII", "\xF0z", L"", 2},
        {"bytes that never lead", "\xF8\xFF", L"", 2},
        {"an overlong form", "\xC0\xAF", L"", 2},
        {"an encoded surrogate", "\xED\xA0\x80", L"", 3},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", L"", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf16UnitsOfUtf8(c.utf8), c.units);
        EXPECT_EQ(Utf16Units(PathFromUtf8(c.utf8)), c.units);
        if (!c.wide.empty()) {
            EXPECT_EQ(Utf16Units(std::wstring_view(c.wide)), c.units);
            EXPECT_EQ(PathToUtf8(PathFromUtf8(c.utf8)), c.utf8);
        }
    }
}

}  // namespace
