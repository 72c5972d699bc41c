#pragma once

#include <cstddef>
#include <string_view>

namespace ostlib::string {

// An 8-bit, zero-terminated text on the heap, or null.
class CAnsiString {
public:
    CAnsiString() = default;
    explicit CAnsiString(const char* text) { Assign(text); }
    virtual ~CAnsiString() { text = static_cast<char*>(Realloc(text, 0)); }
    CAnsiString(const CAnsiString&) = delete;
    CAnsiString& operator=(const CAnsiString&) = delete;

    // Resizes a heap block to bytes; with 0 bytes it frees the block and answers null. On
    // failure it answers null and leaves the block as it was.
    virtual void* Realloc(void* block, size_t bytes);

    // Copies text with its terminator; null frees the text. False (text unchanged) when no
    // memory could be had.
    bool Assign(const char* text);

    const char* Text() const { return text; }

private:
    char* text = nullptr;
};

// A wide, zero-terminated text on the heap, or null.
class CWideString {
public:
    CWideString() = default;
    explicit CWideString(const wchar_t* text) { Assign(text); }
    virtual ~CWideString() { text = static_cast<wchar_t*>(Realloc(text, 0)); }
    CWideString(const CWideString&) = delete;
    CWideString& operator=(const CWideString&) = delete;

    virtual void* Realloc(void* block, size_t bytes);

    // Copies text with its terminator; null frees the text.
    bool Assign(const wchar_t* text);

    const wchar_t* Text() const { return text; }

    // Converts to the system's 8-bit encoding into out, or into a new CAnsiString (which the
    // caller deletes) when out is null, and answers that string. A null or empty text empties
    // out and answers it (so null when out is null). When the conversion yields nothing the
    // answer's text is null.
    CAnsiString* ToAnsi(CAnsiString* out = nullptr) const;

private:
    wchar_t* text = nullptr;
};

// Whether a and b are the same text when ASCII letters are compared without their case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// text without the blanks and tabs at its start and end.
std::string_view TrimBlanks(std::string_view text);

}  // namespace ostlib::string
