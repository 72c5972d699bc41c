#include "platform/SystemText.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace launcher::platform {
namespace {

bool IsPlainLocale(locale_t locale) {
    return std::strcmp(nl_langinfo_l(CODESET, locale), "ANSI_X3.4-1968") == 0;
}

locale_t OpenUtf8Locale() {
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
}

// The character type rules of the user's locale, created once and never freed. Falls back to
// UTF-8 for the plain locale or one that is not installed.
locale_t SystemLocale() {
    static const locale_t locale = [] {
        locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        if (user != static_cast<locale_t>(0) && !IsPlainLocale(user)) {
            return user;
        }
        if (user != static_cast<locale_t>(0)) {
            freelocale(user);
        }
        locale_t utf8 = OpenUtf8Locale();
        return utf8 != static_cast<locale_t>(0) ? utf8 : LC_GLOBAL_LOCALE;
    }();
    return locale;
}

// Selects a locale for the calling thread for as long as it lives.
class ThreadLocale {
public:
    explicit ThreadLocale(locale_t locale) : previous_(uselocale(locale)) {}
    ~ThreadLocale() { uselocale(previous_); }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;

private:
    locale_t previous_;
};

// Every locale's encoding here keeps ASCII as it is, so a text of ASCII alone needs no
// conversion (and no loading of the user's locale).
template <typename Char>
bool IsAscii(std::basic_string_view<Char> text) {
    return std::all_of(text.begin(), text.end(), [](Char c) { return c >= 0 && c < 0x80; });
}

}  // namespace

std::string WideToLocale(std::wstring_view text, bool* ok) {
    if (IsAscii(text)) {
        if (ok != nullptr) {
            *ok = true;
        }
        return std::string(text.begin(), text.end());
    }
    ThreadLocale scope(SystemLocale());
    bool clean = true;
    std::string out;
    out.reserve(text.size());
    char bytes[MB_LEN_MAX];
    mbstate_t state{};
    for (wchar_t c : text) {
        size_t n = wcrtomb(bytes, c, &state);
        if (n == static_cast<size_t>(-1)) {
            clean = false;
            state = mbstate_t{};
            out.push_back('?');
            continue;
        }
        out.append(bytes, n);
    }
    if (ok != nullptr) {
        *ok = clean;
    }
    return out;
}

std::string WideToOem(std::wstring_view text, bool* ok) {
    return WideToLocale(text, ok);
}

std::wstring LocaleToWide(std::string_view text, bool* ok) {
    if (IsAscii(text)) {
        if (ok != nullptr) {
            *ok = true;
        }
        return std::wstring(text.begin(), text.end());
    }
    ThreadLocale scope(SystemLocale());
    bool clean = true;
    std::wstring out;
    out.reserve(text.size());
    mbstate_t state{};
    size_t at = 0;
    while (at < text.size()) {
        wchar_t c;
        size_t n = mbrtowc(&c, text.data() + at, text.size() - at, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
            // An invalid or cut-off sequence: one replacement per bad byte.
            clean = false;
            state = mbstate_t{};
            out.push_back(L'\uFFFD');
            ++at;
            continue;
        }
        out.push_back(c);
        at += n == 0 ? 1 : n;  // 0: an embedded zero byte
    }
    if (ok != nullptr) {
        *ok = clean;
    }
    return out;
}

std::wstring SystemErrorText(int code) {
    char buffer[256];
    // The GNU strerror_r answers a text that may or may not live in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return LocaleToWide(text);
}

std::optional<LegacyText> ReadLegacyText(std::string_view text) {
    static constexpr char kEncoding[] = "GB18030";
    iconv_t converter = iconv_open("UTF-8", kEncoding);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // GB18030 has at most four bytes a character and UTF-8 at most four for each of them.
    std::string out(text.size() * 2 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* next = out.data();
    size_t outLeft = out.size();
    const bool converted =
        iconv(converter, &in, &inLeft, &next, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
    iconv_close(converter);
    if (!converted) {
        return std::nullopt;
    }
    out.resize(out.size() - outLeft);
    return LegacyText{std::move(out), kEncoding};
}

}  // namespace launcher::platform
