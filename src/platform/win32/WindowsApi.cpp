/*
 * Converts text between UTF-8 and UTF-16, quotes command-line arguments, finds the system folder
 * and holds COM initialisation for a scope. Both conversions walk the input in pieces of at most
 * kLargestPiece units. Each piece is counted with the strict flag, counted again without it if
 * that fails, and then converted without the flag onto the end of the growing output. One bad
 * sequence therefore marks the whole result unclean but never stops the conversion.
 */
#include "WindowsApi.h"

#include <objbase.h>

#include <climits>

namespace launcher::platform::win32 {
namespace {

// The conversion functions take int lengths; longer texts are converted in pieces that end on
// a character boundary (never between the two halves of a surrogate pair, never inside a
// UTF-8 sequence).
constexpr size_t kLargestPiece = INT_MAX / 4;

// Returns the piece length. When the rest fits, that is the whole rest. Otherwise the cut starts
// at kLargestPiece and moves back while the byte at the cut is a continuation byte (10xxxxxx), so
// the next piece starts on a lead byte.
size_t Utf8PieceEnd(std::string_view text) {
    if (text.size() <= kLargestPiece) {
        return text.size();
    }
    size_t end = kLargestPiece;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return end;
}

size_t WidePieceEnd(std::wstring_view text) {
    if (text.size() <= kLargestPiece) {
        return text.size();
    }
    size_t end = kLargestPiece;
    // A low surrogate at the cut follows its high surrogate, so the piece stops one unit earlier
    // and a well-formed pair goes whole into the next piece.
    return (text[end] >= 0xDC00 && text[end] <= 0xDFFF) ? end - 1 : end;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text, bool* ok) {
    bool clean = true;
    std::wstring out;
    while (!text.empty()) {
        const size_t piece = Utf8PieceEnd(text);
        const int length = static_cast<int>(piece);
        int needed =
            ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
        // A zero count with MB_ERR_INVALID_CHARS marks invalid input; the count made without the
        // flag is then the one the conversion below writes.
        if (needed == 0) {
            // Without the flag the system puts U+FFFD for each invalid sequence.
            clean = false;
            needed = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
        }
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(needed));
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data() + at, needed);
        text.remove_prefix(piece);
    }
    if (ok != nullptr) {
        *ok = clean;
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text, bool* ok) {
    bool clean = true;
    std::string out;
    while (!text.empty()) {
        const size_t piece = WidePieceEnd(text);
        const int length = static_cast<int>(piece);
        int needed = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length,
                                           nullptr, 0, nullptr, nullptr);
        // As in Utf8ToWide: a strict failure clears clean, and the piece is counted again without
        // the flag.
        if (needed == 0) {
            clean = false;
            needed = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr,
                                           nullptr);
        }
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(needed));
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data() + at, needed, nullptr,
                              nullptr);
        text.remove_prefix(piece);
    }
    if (ok != nullptr) {
        *ok = clean;
    }
    return out;
}

std::wstring QuotedArgument(std::wstring_view argument) {
    // An argument is returned unquoted only when it is non-empty and free of blanks and quotes; an
    // empty one becomes "" so it still reads back as one argument.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring quoted = L"\"";
    // Backslashes are held back until the next character decides how many to write.
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // Before a quote, each backslash is doubled and one more escapes the quote: a\"b
            // becomes a\\\"b inside the quotes.
            quoted.append(backslashes * 2 + 1, L'\\');
        } else {
            quoted.append(backslashes, L'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring SystemFolder() {
    wchar_t buffer[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(buffer, MAX_PATH);
    // A result of MAX_PATH or more is the size the path would need, so a path that does not fit
    // gives an empty folder, just as a failure does.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    std::wstring folder(buffer, length);
    if (folder.back() != L'\\') {
        folder += L'\\';
    }
    return folder;
}

ComScope::ComScope() {
    const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // S_FALSE: already initialised in this apartment, to be balanced all the same.
    balance_ = SUCCEEDED(result);
    // RPC_E_CHANGED_MODE: the thread is in the multi-threaded apartment, where the shell's
    // link objects work as well.
    usable_ = balance_ || result == RPC_E_CHANGED_MODE;
}

ComScope::~ComScope() {
    // Only a successful CoInitializeEx, S_FALSE included, is balanced; RPC_E_CHANGED_MODE left the
    // thread's apartment as it was, so nothing is undone.
    if (balance_) {
        ::CoUninitialize();
    }
}

}  // namespace launcher::platform::win32
