#include <gtest/gtest.h>

#include <clocale>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>

#include "platform/SystemText.h"
#include "support/Strings.h"

using launcher::platform::FormatWide;
using launcher::platform::LocaleToWide;
using launcher::platform::WideToLocale;
using ostlib::string::CAnsiString;
using ostlib::string::CWideString;

namespace {

// The conversions must not depend on the locale the process has selected.
class ProcessLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

INSTANTIATE_TEST_SUITE_P(Locales, ProcessLocale, ::testing::Values("C", "C.UTF-8"));

TEST_P(ProcessLocale, WideAndSystemTextRoundTrip) {
    struct Case {
        std::wstring wide;
        std::string bytes;
    };
    for (const Case& c : {Case{L"", ""}, Case{L"plain", "plain"},
                          Case{L"启动失败", "\xE5\x90\xAF\xE5\x8A\xA8\xE5\xA4\xB1\xE8\xB4\xA5"},
                          Case{std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
                          Case{L"\U0001F600", "\xF0\x9F\x98\x80"}}) {
        bool ok = false;
        EXPECT_EQ(WideToLocale(c.wide, &ok), c.bytes);
        EXPECT_TRUE(ok);
        ok = false;
        EXPECT_EQ(LocaleToWide(c.bytes, &ok), c.wide);
        EXPECT_TRUE(ok);
    }
}

TEST_P(ProcessLocale, BadInputIsReplacedAndReported) {
    struct Case {
        std::string bytes;
        std::wstring wide;
    };
    for (const Case& c : {Case{"a\xFF"
                               "b",
                               L"a\uFFFDb"},
                          Case{"\xE5\x90", L"\uFFFD\uFFFD"}, Case{"x\xC0\xAF", L"x\uFFFD\uFFFD"}}) {
        bool ok = true;
        EXPECT_EQ(LocaleToWide(c.bytes, &ok), c.wide);
        EXPECT_FALSE(ok);
    }
    bool ok = true;
    // A lone surrogate is no character.
    EXPECT_EQ(WideToLocale(std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}, &ok), "a?b");
    EXPECT_FALSE(ok);
}

std::wstring Format(const wchar_t* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::wstring text = FormatWide(format, args);
    va_end(args);
    return text;
}

TEST_P(ProcessLocale, FormatTakesWideAndUtf8Arguments) {
    EXPECT_EQ(Format(L"%ls|%s|%d|%lc", L"宽", "\xE7\xAA\x84", -7, L'字'), L"宽|窄|-7|字");
    EXPECT_EQ(Format(L"%s", std::string(5000, 'x').c_str()), std::wstring(5000, L'x'));
    // Text up to an argument that is not UTF-8.
    EXPECT_EQ(Format(L"ok %s", "\xFF"), L"ok ");
}

TEST(WideString, HoldsACopyOrNull) {
    CWideString none;
    EXPECT_EQ(none.Text(), nullptr);
    CWideString fromNull(nullptr);
    EXPECT_EQ(fromNull.Text(), nullptr);

    wchar_t source[] = L"copy";
    CWideString s(source);
    source[0] = L'X';
    EXPECT_STREQ(s.Text(), L"copy");
    EXPECT_TRUE(s.Assign(s.Text() + 2));  // its own text
    EXPECT_STREQ(s.Text(), L"py");
    EXPECT_TRUE(s.Assign(nullptr));
    EXPECT_EQ(s.Text(), nullptr);
}

TEST(AnsiString, AssignCopiesAndNullFrees) {
    CAnsiString s("first");
    EXPECT_STREQ(s.Text(), "first");
    EXPECT_TRUE(s.Assign(s.Text() + 1));
    EXPECT_STREQ(s.Text(), "irst");
    EXPECT_TRUE(s.Assign(""));
    ASSERT_NE(s.Text(), nullptr);
    EXPECT_STREQ(s.Text(), "");
    EXPECT_TRUE(s.Assign(nullptr));
    EXPECT_EQ(s.Text(), nullptr);
}

TEST(WideString, ToAnsiIntoAGivenString) {
    struct Case {
        const wchar_t* wide;
        const char* ansi;  // null: the answer's text is null
    };
    for (Case c : {Case{nullptr, nullptr}, Case{L"", nullptr}, Case{L"abc", "abc"},
                   Case{L"游戏资源", "\xE6\xB8\xB8\xE6\x88\x8F\xE8\xB5\x84\xE6\xBA\x90"}}) {
        CWideString wide(c.wide);
        CAnsiString out("previous text");
        EXPECT_EQ(wide.ToAnsi(&out), &out);
        if (c.ansi == nullptr) {
            EXPECT_EQ(out.Text(), nullptr);
        } else {
            EXPECT_STREQ(out.Text(), c.ansi);
        }
    }
}

TEST(WideString, ToAnsiWithoutAStringMakesOneUnlessThereIsNoText) {
    EXPECT_EQ(CWideString(L"").ToAnsi(), nullptr);
    EXPECT_EQ(CWideString().ToAnsi(), nullptr);

    // Every character needs three bytes here, more than two per character.
    std::wstring chinese(300, L'资');
    std::unique_ptr<CAnsiString> made(CWideString(chinese.c_str()).ToAnsi());
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->Text(), nullptr);
    EXPECT_EQ(std::strlen(made->Text()), 900u);
    EXPECT_EQ(LocaleToWide(made->Text()), chinese);
}

}  // namespace
