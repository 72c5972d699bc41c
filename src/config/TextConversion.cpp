#include "config/TextConversion.h"

#include <cstring>
#include <string_view>

#include "platform/SystemText.h"

namespace launcher {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendCodePoint(std::wstring& out, char32_t c) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (c > 0xFFFF) {
            c -= 0x10000;
            out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
            return;
        }
    }
    out.push_back(static_cast<wchar_t>(c));
}

// Decodes one well-formed UTF-8 sequence at the start of text into c and answers its length,
// or answers 0 when the bytes there are not one (overlong forms, surrogates and values above
// U+10FFFF included).
std::size_t DecodeOne(std::string_view text, char32_t& c) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    if (lead < 0xC0 || lead > 0xF7) {
        return 0;
    }
    std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // by length: no overlong forms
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
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    return length;
}

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c;
        std::size_t length = DecodeOne(text, c);
        if (length == 0) {
            c = kReplacement;
            length = 1;
        }
        AppendCodePoint(out, c);
        text.remove_prefix(length);
    }
    return out;
}

}  // namespace

std::wstring TextToWide(const char* text, bool utf8) {
    if (text == nullptr) {
        return std::wstring();
    }
    std::string_view bytes(text);
    return utf8 ? Utf8ToWide(bytes) : platform::LocaleToWide(bytes);
}

bool WideToOem(const wchar_t* wide, char* buffer, std::size_t bufferSize) {
    std::string converted = platform::WideToLocale(wide != nullptr ? wide : L"");
    if (buffer == nullptr || converted.size() >= bufferSize) {
        return false;
    }
    std::memcpy(buffer, converted.c_str(), converted.size() + 1);
    return true;
}

}  // namespace launcher
