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

// One conversion in a format: %[flags][width][.precision][length]conversion.
struct Conversion {
    std::wstring flags;
    bool widthFromArgument = false;
    std::wstring width;
    bool precisionFromArgument = false;
    bool hasPrecision = false;
    std::wstring precision;
    std::wstring length;  // hh, h, l, ll, j, z, t, L
    wchar_t conversion = 0;
};

// Reads the conversion that begins after a '%' at format; answers where it ends, or nullptr
// when the format breaks off.
const wchar_t* ParseConversion(const wchar_t* format, Conversion* conversion) {
    const wchar_t* at = format;
    while (*at != 0 && std::wcschr(L"-+ #0", *at) != nullptr) {
        conversion->flags += *at++;
    }
    if (*at == L'*') {
        conversion->widthFromArgument = true;
        ++at;
    } else {
        while (*at >= L'0' && *at <= L'9') {
            conversion->width += *at++;
        }
    }
    if (*at == L'.') {
        conversion->hasPrecision = true;
        ++at;
        if (*at == L'*') {
            conversion->precisionFromArgument = true;
            ++at;
        } else {
            while (*at >= L'0' && *at <= L'9') {
                conversion->precision += *at++;
            }
        }
    }
    while (*at != 0 && std::wcschr(L"hljztL", *at) != nullptr) {
        conversion->length += *at++;
    }
    if (*at == 0) {
        return nullptr;
    }
    conversion->conversion = *at++;
    return at;
}

// Formats one value with the ISO C rules of the C library in the program (mingw-w64's own
// printf family, never the system's older one, in which %s takes a wide text).
template <typename T>
bool AppendOne(std::wstring& out, const std::wstring& directive, int width, int precision,
               T value) {
    wchar_t small[256];
    int written = __mingw_snwprintf(small, 256, directive.c_str(), width, precision, value);
    if (written < 0) {
        return false;
    }
    if (written < 256) {
        out.append(small, static_cast<size_t>(written));
        return true;
    }
    std::wstring large(static_cast<size_t>(written) + 1, L'\0');
    __mingw_snwprintf(large.data(), large.size(), directive.c_str(), width, precision, value);
    out.append(large.c_str(), static_cast<size_t>(written));
    return true;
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

std::wstring FormatWide(const wchar_t* format, std::va_list args) {
    // Each conversion is formatted alone, so that a %s argument can be taken as UTF-8 (the C
    // library would take it in the locale's encoding) and handed on as a wide text.
    std::va_list rest;
    va_copy(rest, args);
    std::wstring out;
    const wchar_t* at = format;
    while (*at != 0) {
        if (*at != L'%') {
            out += *at++;
            continue;
        }
        if (at[1] == L'%') {
            out += L'%';
            at += 2;
            continue;
        }
        Conversion c;
        const wchar_t* next = ParseConversion(at + 1, &c);
        if (next == nullptr) {
            break;
        }
        at = next;
        // The one-value format always takes its width and precision as arguments: a width
        // of 0 is none, and a negative precision counts as none.
        const int width = c.widthFromArgument ? va_arg(rest, int)
                          : c.width.empty()   ? 0
                                              : std::stoi(c.width);
        int precision = -1;
        if (c.precisionFromArgument) {
            precision = va_arg(rest, int);
        } else if (c.hasPrecision) {
            precision = c.precision.empty() ? 0 : std::stoi(c.precision);
        }
        const std::wstring directive = L"%" + c.flags + L"*.*";
        bool ok = true;
        const std::wstring& length = c.length;
        switch (c.conversion) {
            case L'd':
            case L'i':
            case L'u':
            case L'o':
            case L'x':
            case L'X': {
                const bool isSigned = c.conversion == L'd' || c.conversion == L'i';
                if (length == L"ll" || length == L"j") {
                    ok = isSigned ? AppendOne(out, directive + L"ll" + c.conversion, width,
                                              precision, va_arg(rest, long long))
                                  : AppendOne(out, directive + L"ll" + c.conversion, width,
                                              precision, va_arg(rest, unsigned long long));
                } else if (length == L"z" || length == L"t") {
                    ok = isSigned
                             ? AppendOne(out, directive + L"ll" + c.conversion, width, precision,
                                         static_cast<long long>(va_arg(rest, ptrdiff_t)))
                             : AppendOne(out, directive + L"ll" + c.conversion, width, precision,
                                         static_cast<unsigned long long>(va_arg(rest, size_t)));
                } else if (length == L"l") {
                    ok = isSigned ? AppendOne(out, directive + L"l" + c.conversion, width,
                                              precision, va_arg(rest, long))
                                  : AppendOne(out, directive + L"l" + c.conversion, width,
                                              precision, va_arg(rest, unsigned long));
                } else {
                    // "", "h" or "hh": promoted to int
                    ok = isSigned ? AppendOne(out, directive + length + c.conversion, width,
                                              precision, va_arg(rest, int))
                                  : AppendOne(out, directive + length + c.conversion, width,
                                              precision, va_arg(rest, unsigned int));
                }
                break;
            }
            case L'f':
            case L'F':
            case L'e':
            case L'E':
            case L'g':
            case L'G':
            case L'a':
            case L'A':
                if (length == L"L") {
                    ok = AppendOne(out, directive + L"L" + c.conversion, width, precision,
                                   va_arg(rest, long double));
                } else {
                    ok = AppendOne(out, directive + c.conversion, width, precision,
                                   va_arg(rest, double));
                }
                break;
            case L'c':
                if (length == L"l") {
                    ok = AppendOne(out, directive + L"lc", width, precision,
                                   static_cast<wint_t>(va_arg(rest, int)));  // promoted
                } else {
                    // A byte of UTF-8 text: alone it is a character only below 0x80.
                    const int byte = va_arg(rest, int);
                    ok = (byte & 0xFF) < 0x80 && AppendOne(out, directive + L"lc", width, precision,
                                                           static_cast<wint_t>(byte & 0xFF));
                }
                break;
            case L's':
                if (length == L"l") {
                    const wchar_t* text = va_arg(rest, const wchar_t*);
                    ok = AppendOne(out, directive + L"ls", width, precision,
                                   text != nullptr ? text : L"(null)");
                } else {
                    const char* text = va_arg(rest, const char*);
                    std::string_view bytes = text != nullptr ? text : "(null)";
                    if (precision >= 0 && static_cast<size_t>(precision) < bytes.size()) {
                        // The precision counts bytes of the argument, as ISO C has it.
                        bytes = bytes.substr(0, static_cast<size_t>(precision));
                    }
                    bool valid = true;
                    const std::wstring wide = Utf8ToWide(bytes, &valid);
                    ok = valid && AppendOne(out, directive + L"ls", width, -1, wide.c_str());
                }
                break;
            case L'p':
                ok = AppendOne(out, directive + L"p", width, precision, va_arg(rest, void*));
                break;
            default:
                ok = false;  // %n and unknown conversions are not served
                break;
        }
        if (!ok) {
            break;
        }
    }
    va_end(rest);
    return out;
}

}  // namespace launcher::platform
