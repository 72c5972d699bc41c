#include "platform/SystemText.h"

#include "WindowsApi.h"

#include <climits>
#include <cstdio>
#include <cwchar>
#include <string>

// The system's 8-bit encodings are its two code pages: the "ANSI" one of the programs' texts
// and the "OEM" one of the console, both set by the system's locale for programs that do not
// speak Unicode.
namespace launcher::platform {
namespace {

using win32::Utf8ToWide;

constexpr int kLargestPiece = INT_MAX / 4;

// Converts to the code page, in pieces that never split a surrogate pair. Characters the code
// page cannot hold become '?' (no "best fit" look-alikes: a path that only looks right is
// wrong) and clear *clean.
std::string WideToCodePage(UINT codePage, std::wstring_view text, bool* clean) {
    const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && ::GetACP() == CP_UTF8) ||
                      (codePage == CP_OEMCP && ::GetOEMCP() == CP_UTF8);
    std::string out;
    while (!text.empty()) {
        size_t piece =
            text.size() <= static_cast<size_t>(kLargestPiece) ? text.size() : kLargestPiece;
        if (piece < text.size() && text[piece] >= 0xDC00 && text[piece] <= 0xDFFF) {
            --piece;
        }
        const int length = static_cast<int>(piece);
        if (utf8) {
            // UTF-8 holds every character; only a lone surrogate cannot be written.
            bool ok = true;
            out += win32::WideToUtf8(text.substr(0, piece), &ok);
            *clean = *clean && ok;
        } else {
            BOOL usedDefault = FALSE;
            const int needed = ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(),
                                                     length, nullptr, 0, "?", &usedDefault);
            const size_t at = out.size();
            out.resize(at + static_cast<size_t>(needed));
            ::WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), length,
                                  out.data() + at, needed, "?", &usedDefault);
            if (usedDefault) {
                *clean = false;
            }
        }
        text.remove_prefix(piece);
    }
    return out;
}

// Converts from the code page; each byte of an invalid or cut-off sequence becomes U+FFFD and
// clears *clean.
std::wstring CodePageToWide(UINT codePage, std::string_view text, bool* clean) {
    std::wstring out;
    auto convert = [&](std::string_view piece) {
        const int length = static_cast<int>(piece.size());
        const int needed =
            ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, piece.data(), length, nullptr, 0);
        if (needed == 0) {
            return false;
        }
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(needed));
        ::MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, piece.data(), length, out.data() + at,
                              needed);
        return true;
    };
    if (text.size() <= static_cast<size_t>(kLargestPiece) && convert(text)) {
        return out;
    }
    // Character by character: the shortest sequence from here that the code page accepts,
    // else one replacement for this byte.
    CPINFO info;
    const UINT longest = ::GetCPInfo(codePage, &info) ? info.MaxCharSize : 4;
    out.clear();
    size_t at = 0;
    while (at < text.size()) {
        bool taken = false;
        for (size_t n = 1; n <= longest && at + n <= text.size() && !taken; ++n) {
            taken = convert(text.substr(at, n));
            if (taken) {
                at += n;
            }
        }
        if (!taken) {
            *clean = false;
            out.push_back(L'\uFFFD');
            ++at;
        }
    }
    return out;
}

void Report(bool* ok, bool clean) {
    if (ok != nullptr) {
        *ok = clean;
    }
}

}  // namespace

std::string WideToLocale(std::wstring_view text, bool* ok) {
    bool clean = true;
    std::string out = WideToCodePage(CP_ACP, text, &clean);
    Report(ok, clean);
    return out;
}

std::wstring LocaleToWide(std::string_view text, bool* ok) {
    bool clean = true;
    std::wstring out = CodePageToWide(CP_ACP, text, &clean);
    Report(ok, clean);
    return out;
}

std::string WideToOem(std::wstring_view text, bool* ok) {
    bool clean = true;
    std::string out = WideToCodePage(CP_OEMCP, text, &clean);
    Report(ok, clean);
    return out;
}

std::wstring SystemErrorText(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text;
    if (length > 0 && buffer != nullptr) {
        text.assign(buffer, length);
    }
    if (buffer != nullptr) {
        ::LocalFree(buffer);
    }
    // The system's texts end in a line break (and often a full stop before it).
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.pop_back();
    }
    if (text.empty()) {
        text = L"error " + std::to_wstring(code);
    }
    return text;
}

std::optional<LegacyText> ReadLegacyText(std::string_view) {
    // Configuration texts keep their bytes here: the system's code page reads them.
    return std::nullopt;
}

}  // namespace launcher::platform
