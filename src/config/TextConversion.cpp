/*
 * Bridges zero-terminated 8-bit and wide texts to the platform and Unicode helpers, treating a
 * null input as empty text.
 */
#include "config/TextConversion.h"

#include <cstring>
#include <string_view>

#include "platform/SystemText.h"
#include "support/Unicode.h"

namespace launcher {

std::wstring TextToWide(const char* text, bool utf8) {
    if (text == nullptr) {
        return std::wstring();
    }
    std::string_view bytes(text);
    return utf8 ? Utf8ToWide(bytes) : platform::LocaleToWide(bytes);
}

bool WideToOem(const wchar_t* wide, char* buffer, std::size_t bufferSize) {
    std::string converted = platform::WideToOem(wide != nullptr ? wide : L"");
    // The check uses >= because the terminator needs one more byte: a 4-byte text fits only a
    // buffer of 5 bytes or more.
    if (buffer == nullptr || converted.size() >= bufferSize) {
        return false;
    }
    std::memcpy(buffer, converted.c_str(), converted.size() + 1);
    return true;
}

}  // namespace launcher
