/*
 * Converts between UTF-8, the platform's wchar_t text and filesystem paths, and counts UTF-16
 * units. DecodeUtf8 reads one strict UTF-8 sequence and is shared by Utf8ToWide, IsUtf8 and
 * Utf16UnitsOfUtf8. AppendWide and AppendUtf8 each write one code point. A 16-bit wchar_t is
 * handled as UTF-16 with surrogate pairs, and a 32-bit one as one code point per unit. Bad input
 * becomes U+FFFD, one for each undecodable byte or unpaired surrogate.
 */
#include "support/Unicode.h"

#include <cstdint>
#include <type_traits>

namespace launcher {

namespace {

void AppendWide(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        // U+1F600 becomes 0xF600 after the subtraction, giving the pair D83D (0xD800 + 0x3D) and
        // DE00 (0xDC00 + 0x200).
        if (c > 0xFFFF) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(c));
}

void AppendUtf8(std::string& out, uint32_t c) {
    // Surrogates and values beyond U+10FFFF, such as an unpaired surrogate passed on by
    // WideToUtf8, are written as U+FFFD.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// A path's native text: wide on Windows, bytes (read as UTF-8) elsewhere.
template <typename Native>
std::size_t NativeUnits(const Native& native) {
    if constexpr (std::is_same_v<Native, std::wstring>) {
        return Utf16Units(std::wstring_view(native));
    } else {
        return Utf16UnitsOfUtf8(native);
    }
}

}  // namespace

std::filesystem::path PathFromUtf8(std::string_view text) {
#ifdef _WIN32
    // The standard library's own conversion throws on bytes that are no UTF-8.
    return std::filesystem::path(Utf8ToWide(text));
#else
    // Elsewhere the bytes go into the path as they are, without being checked as UTF-8.
    return std::filesystem::path(std::string(text));
#endif
}

std::string PathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
    return WideToUtf8(path.native());
#else
    return path.native();
#endif
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<uint32_t>(text[i]);
        // A high surrogate followed by a low one is joined: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600. An unpaired surrogate is passed on alone.
        if (sizeof(wchar_t) == 2 && c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            auto low = static_cast<uint32_t>(text[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(text, c);
        // An undecodable sequence costs one byte and one U+FFFD, so decoding resumes at the next
        // byte.
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        }
        AppendWide(out, c);
        text.remove_prefix(length);
    }
    return out;
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(text, c);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

std::size_t DecodeUtf8(std::string_view text, char32_t& c) {
    if (text.empty()) {
        return 0;
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    // Continuation bytes (0x80 to 0xBF) cannot start a sequence, and leads above 0xF7 would need
    // five bytes or more.
    if (lead < 0xC0 || lead > 0xF7) {
        return 0;
    }
    std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // by length: no overlong forms
    // The lead keeps 7 - length payload bits (0x1F, 0x0F or 0x07). For E2 82 AC this gives 2, then
    // 0x82, then 0x20AC.
    c = lead & (0x7F >> length);
    if (text.size() < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Rejects overlong forms such as C0 80 for U+0000, values above U+10FFFF, and encoded
    // surrogates.
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::size_t Utf16Units(wchar_t c) {
    // Only a 32-bit wchar_t goes beyond U+FFFF; a 16-bit one is a UTF-16 unit itself.
    const uint32_t value = static_cast<uint32_t>(c);
    return value > 0xFFFF ? 2 : 1;
}

std::size_t Utf16Units(std::wstring_view text) {
    std::size_t units = 0;
    for (wchar_t c : text) {
        units += Utf16Units(c);
    }
    return units;
}

std::size_t Utf16UnitsOfUtf8(std::string_view text) {
    std::size_t units = 0;
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(text, c);
        if (length == 0) {
            length = 1;  // shown as U+FFFD
            c = 0xFFFD;
        }
        // Counts the same way Utf8ToWide builds its text: one unit for each replaced byte, and two
        // for a code point past U+FFFF.
        units += c > 0xFFFF ? 2 : 1;
        text.remove_prefix(length);
    }
    return units;
}

std::size_t Utf16Units(const std::filesystem::path& path) {
    return NativeUnits(path.native());
}

}  // namespace launcher
