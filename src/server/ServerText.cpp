/*
 * Converts wide text to UTF-8 and counts the UTF-16 units of wide text and of paths. WideToUtf8
 * joins surrogate pairs where wchar_t is 16 bits, turns lone surrogates and values past 0x10FFFF
 * into U+FFFD, then writes one to four bytes per code point. Utf16Units counts two units for a
 * value above 0xFFFF, which only a 32-bit wchar_t can hold, so a limit gives the same count on
 * every platform.
 */
#include "server/ServerText.h"

#include <type_traits>

#include "config/TextConversion.h"

namespace launcher {

std::string WideToUtf8(std::wstring_view text) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        auto code = static_cast<uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            // A high surrogate pairs only with a low one right behind it, e.g. 0xD83D then 0xDE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size()) {
                auto low = static_cast<uint32_t>(text[i + 1]);
                if (low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        // A surrogate still standing here had no partner, and nothing past 0x10FFFF can be
        // encoded.
        if ((code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) {
            code = 0xFFFD;
        }
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6);
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | code >> 12);
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | code >> 18);
            utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

std::string PathToUtf8(const std::filesystem::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

size_t Utf16Units(std::wstring_view text) {
    size_t units = 0;
    for (wchar_t c : text) {
        // With a 16-bit wchar_t each unit already counts one, surrogate halves included; with 32
        // bits, a code point above 0xFFFF needs a pair.
        units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
    }
    return units;
}

namespace {

template <typename Text>
size_t NativeUnits(const Text& native) {
    if constexpr (std::is_same_v<Text, std::wstring>) {
        return Utf16Units(std::wstring_view(native));
    } else {
        // Bytes that are not UTF-8 count one unit each, as they are shown.
        return Utf16Units(std::wstring_view(TextToWide(native.c_str(), true)));
    }
}

}  // namespace

size_t Utf16Units(const std::filesystem::path& path) {
    return NativeUnits(path.native());
}

}  // namespace launcher
