/*
 * Implements heap-held C strings whose memory goes through a virtual Realloc, their conversion
 * from wide text to the system's 8-bit encoding, and two string_view helpers. Assign copies into a
 * new block before freeing the old one, so a failed allocation leaves the string as it was.
 */
#include "support/Strings.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>

#include "platform/SystemText.h"

namespace ostlib::string {
namespace {

void* ResizeBlock(void* block, size_t bytes) {
    // Size 0 is freed here because realloc with 0 bytes is not guaranteed to free the block and
    // answer null.
    if (bytes == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, bytes);
}

}  // namespace

void* CAnsiString::Realloc(void* block, size_t bytes) {
    return ResizeBlock(block, bytes);
}

bool CAnsiString::Assign(const char* source) {
    if (source == nullptr) {
        text = static_cast<char*>(Realloc(text, 0));
        return true;
    }
    // A fresh block first, so that source may be this string's own text.
    size_t bytes = std::strlen(source) + 1;
    char* copy = static_cast<char*>(Realloc(nullptr, bytes));
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, source, bytes);
    Realloc(text, 0);
    text = copy;
    return true;
}

void* CWideString::Realloc(void* block, size_t bytes) {
    return ResizeBlock(block, bytes);
}

bool CWideString::Assign(const wchar_t* source) {
    if (source == nullptr) {
        text = static_cast<wchar_t*>(Realloc(text, 0));
        return true;
    }
    size_t bytes = (std::wcslen(source) + 1) * sizeof(wchar_t);
    wchar_t* copy = static_cast<wchar_t*>(Realloc(nullptr, bytes));
    if (copy == nullptr) {
        return false;
    }
    std::memcpy(copy, source, bytes);
    Realloc(text, 0);
    text = copy;
    return true;
}

CAnsiString* CWideString::ToAnsi(CAnsiString* out) const {
    if (text == nullptr || text[0] == L'\0') {
        if (out != nullptr) {
            out->Assign(nullptr);
        }
        return out;
    }
    if (out == nullptr) {
        // nothrow new answers null instead of throwing; the caller then owns the new string.
        out = new (std::nothrow) CAnsiString();
        if (out == nullptr) {
            return nullptr;
        }
    }
    std::string converted = launcher::platform::WideToLocale(text);
    // A failed Assign would keep the old text, so the string is emptied explicitly, the same as
    // when the conversion yields nothing.
    if (converted.empty() || !out->Assign(converted.c_str())) {
        out->Assign(nullptr);
    }
    return out;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    };
    // Only A to Z are folded; other bytes, including those of multibyte characters, must match
    // exactly.
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view TrimBlanks(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // With "  ab \t", first is 2 and the last non-blank is at 3, giving "ab".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace ostlib::string
