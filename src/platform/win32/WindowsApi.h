#pragma once

// The Windows headers as every file of this folder includes them, and the helpers those files
// share. Not part of the platform interface: outside src/platform/win32 only the Windows tests
// include it.

#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // Windows 10, the oldest system the desktop front end runs on
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

// WinSock 2 before windows.h, which would otherwise pull in the old WinSock 1 declarations.
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace launcher::platform::win32 {

// UTF-8 to UTF-16 and back. Invalid sequences become U+FFFD (a lone surrogate on the way back
// becomes U+FFFD as well) and set *ok to false when ok is given.
std::wstring Utf8ToWide(std::string_view text, bool* ok = nullptr);
std::string WideToUtf8(std::wstring_view text, bool* ok = nullptr);

// One argument of a command line as the C runtime's parser (and CommandLineToArgvW) reads it
// back: in double quotes when it is empty or holds a blank or a quote; a quote inside is
// escaped with a backslash, and backslashes are doubled where they come before a quote.
std::wstring QuotedArgument(std::wstring_view argument);

// The operating system's handles are kept in the interface's integer types.
inline HANDLE ToHandle(std::intptr_t value) {
    return reinterpret_cast<HANDLE>(value);
}
inline std::intptr_t FromHandle(HANDLE handle) {
    return reinterpret_cast<std::intptr_t>(handle);
}

// The folder of the system's own programs (C:\Windows\System32), ending in a backslash; empty
// when the system does not say.
std::wstring SystemFolder();

// Closes the handle it holds when it goes.
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : handle_(handle) {}
    ~UniqueHandle() { Reset(); }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        Reset(other.Release());
        return *this;
    }

    HANDLE Get() const { return handle_; }
    bool IsValid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    void Reset(HANDLE handle = nullptr) {
        if (IsValid()) {
            ::CloseHandle(handle_);
        }
        handle_ = handle;
    }
    // Gives the handle up without closing it.
    HANDLE Release() {
        HANDLE released = handle_;
        handle_ = nullptr;
        return released;
    }

private:
    HANDLE handle_;
};

// COM initialised on the calling thread for as long as it lives (single-threaded apartment);
// a thread whose apartment is already chosen keeps it, and COM is usable all the same.
class ComScope {
public:
    ComScope();
    ~ComScope();
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    bool Usable() const { return usable_; }

private:
    bool usable_ = false;
    bool balance_ = false;
};

// Releases the COM interface it holds when it goes.
template <typename T>
class ComPointer {
public:
    ComPointer() = default;
    ~ComPointer() {
        if (pointer_ != nullptr) {
            pointer_->Release();
        }
    }
    ComPointer(const ComPointer&) = delete;
    ComPointer& operator=(const ComPointer&) = delete;

    T* operator->() const { return pointer_; }
    T* Get() const { return pointer_; }
    // Where a creating call stores the interface.
    void** Out() { return reinterpret_cast<void**>(&pointer_); }

private:
    T* pointer_ = nullptr;
};

}  // namespace launcher::platform::win32
