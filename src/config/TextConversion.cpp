#include "config/TextConversion.h"

#include <cstring>
#include <string_view>

#include "platform/SystemText.h"
#include "support/Unicode.h"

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

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c;
        std::size_t length = DecodeUtf8(text, c);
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
    std::string converted = platform::WideToOem(wide != nullptr ? wide : L"");
    if (buffer == nullptr || converted.size() >= bufferSize) {
        return false;
    }
    std::memcpy(buffer, converted.c_str(), converted.size() + 1);
    return true;
}

}  // namespace launcher
