#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <memory>
#include <string>

#include "common/CodePages.h"
#include "platform/SystemText.h"
#include "support/Strings.h"

using launcher::platform::LocaleToWide;
using launcher::platform::WideToLocale;
using ostlib::string::CAnsiString;
using ostlib::string::CWideString;

namespace {

using testing_support::AnsiCodePage;
using testing_support::kUtf8CodePage;

// The system's 8-bit encoding is UTF-8 here; on Windows it is the "ANSI" code page of the
// system's locale, and the tests have rows for three of them: UTF-8 (which Windows can be set
// to), the Chinese one (936, characters of one or two bytes) and the Western European one
// (1252, one byte each, no Chinese). Under Wine the system's locale follows LC_ALL; the Windows
// build runs these tests with 1252 and again with 936 (see tests/CMakeLists.txt).
bool HasRowsFor(unsigned codePage) {
    return codePage == kUtf8CodePage || codePage == 936 || codePage == 1252;
}

// The conversions must not depend on the locale the process has selected: the C library's
// "C" locale and another one of a different encoding.
class ProcessLocale : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr); }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

#ifdef _WIN32
// The C runtime has no UTF-8 locale here; Cyrillic (1251) is the system's encoding in no row.
INSTANTIATE_TEST_SUITE_P(Locales, ProcessLocale, ::testing::Values("C", ".1251"));
#else
INSTANTIATE_TEST_SUITE_P(Locales, ProcessLocale, ::testing::Values("C", "C.UTF-8"));
#endif

constexpr unsigned kAnyCodePage = 0;

TEST_P(ProcessLocale, WideAndSystemTextRoundTrip) {
    if (!HasRowsFor(AnsiCodePage())) {
        GTEST_SKIP() << "no rows for this system's code page " << AnsiCodePage();
    }
    struct Case {
        unsigned codePage;
        std::wstring wide;
        std::string bytes;
    };
    for (const Case& c :
         {Case{kAnyCodePage, L"", ""}, Case{kAnyCodePage, L"plain", "plain"},
          Case{kAnyCodePage, std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
          Case{kUtf8CodePage, L"启动失败", "\xE5\x90\xAF\xE5\x8A\xA8\xE5\xA4\xB1\xE8\xB4\xA5"},
          Case{kUtf8CodePage, L"\U0001F600", "\xF0\x9F\x98\x80"},
          Case{936, L"启动失败", "\xC6\xF4\xB6\xAF\xCA\xA7\xB0\xDC"},
          Case{936, L"x资", "x\xD7\xCA"},
          Case{1252, L"Größe €",
               "Gr\xF6\xDF"
               "e \x80"}}) {
        if (c.codePage != kAnyCodePage && c.codePage != AnsiCodePage()) {
            continue;
        }
        SCOPED_TRACE(c.bytes);
        bool ok = false;
        EXPECT_EQ(WideToLocale(c.wide, &ok), c.bytes);
        EXPECT_TRUE(ok);
        ok = false;
        EXPECT_EQ(LocaleToWide(c.bytes, &ok), c.wide);
        EXPECT_TRUE(ok);
    }
}

TEST_P(ProcessLocale, BadInputIsReplacedAndReported) {
    if (!HasRowsFor(AnsiCodePage())) {
        GTEST_SKIP() << "no rows for this system's code page " << AnsiCodePage();
    }
    // Bytes that are no text of the encoding: each byte of an invalid or cut-off sequence
    // becomes U+FFFD. (Code page 1252 gives every byte a character.)
    struct Bytes {
        unsigned codePage;
        std::string bytes;
        std::wstring wide;
    };
    for (const Bytes& c : {Bytes{kUtf8CodePage,
                                 "a\xFF"
                                 "b",
                                 L"a\uFFFDb"},
                           Bytes{kUtf8CodePage, "\xE5\x90", L"\uFFFD\uFFFD"},
                           Bytes{kUtf8CodePage, "x\xC0\xAF", L"x\uFFFD\uFFFD"},
                           Bytes{936,
                                 "a\xFF"
                                 "b",
                                 L"a\uFFFDb"},
                           Bytes{936, "x\xD7", L"x\uFFFD"},  // a lead byte cut off by the end
                           Bytes{936, "\xD7 x", L"\uFFFD x"}}) {
        if (c.codePage != AnsiCodePage()) {
            continue;
        }
        SCOPED_TRACE(c.bytes);
        bool ok = true;
        EXPECT_EQ(LocaleToWide(c.bytes, &ok), c.wide);
        EXPECT_FALSE(ok);
    }
    // Characters the encoding cannot hold become '?'; a lone surrogate is no character at all.
    struct Wide {
        unsigned codePage;
        std::wstring wide;
        std::string bytes;
    };
    for (const Wide& c :
         {Wide{kAnyCodePage, std::wstring{L'a', static_cast<wchar_t>(0xD800), L'b'}, "a?b"},
          Wide{936, L"aกb", "a?b"}, Wide{1252, L"a启b", "a?b"}}) {
        if (c.codePage != kAnyCodePage && c.codePage != AnsiCodePage()) {
            continue;
        }
        SCOPED_TRACE(c.bytes);
        bool ok = true;
        EXPECT_EQ(WideToLocale(c.wide, &ok), c.bytes);
        EXPECT_FALSE(ok);
    }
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
    if (!HasRowsFor(AnsiCodePage())) {
        GTEST_SKIP() << "no rows for this system's code page " << AnsiCodePage();
    }
    struct Case {
        unsigned codePage;
        const wchar_t* wide;
        const char* ansi;  // null: the answer's text is null
    };
    for (Case c :
         {Case{kAnyCodePage, nullptr, nullptr}, Case{kAnyCodePage, L"", nullptr},
          Case{kAnyCodePage, L"abc", "abc"},
          Case{kUtf8CodePage, L"游戏资源", "\xE6\xB8\xB8\xE6\x88\x8F\xE8\xB5\x84\xE6\xBA\x90"},
          Case{936, L"游戏资源", "\xD3\xCE\xCF\xB7\xD7\xCA\xD4\xB4"},
          Case{1252, L"Größe",
               "Gr\xF6\xDF"
               "e"}}) {
        if (c.codePage != kAnyCodePage && c.codePage != AnsiCodePage()) {
            continue;
        }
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

    // A character of the system's encoding that takes the most bytes there: three in UTF-8,
    // more than two per character.
    struct Case {
        unsigned codePage;
        wchar_t character;
        std::size_t bytes;
    };
    const Case cases[] = {{kUtf8CodePage, L'资', 3}, {936, L'资', 2}, {1252, L'é', 1}};
    const Case* found = nullptr;
    for (const Case& c : cases) {
        if (c.codePage == AnsiCodePage()) {
            found = &c;
        }
    }
    if (found == nullptr) {
        GTEST_SKIP() << "no rows for this system's code page " << AnsiCodePage();
    }
    std::wstring text(300, found->character);
    std::unique_ptr<CAnsiString> made(CWideString(text.c_str()).ToAnsi());
    ASSERT_NE(made, nullptr);
    ASSERT_NE(made->Text(), nullptr);
    EXPECT_EQ(std::strlen(made->Text()), 300 * found->bytes);
    EXPECT_EQ(LocaleToWide(made->Text()), text);
}

}  // namespace
