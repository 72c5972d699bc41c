#pragma once

// What the Win32 front end's tests share: running the thread's messages, and the stand-in
// WebView2 runtime (standin/), registered per user as the runtime's installer registers it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace launcher::winui::win32_testing {

// Register and Unregister write this key under HKEY_CURRENT_USER only.
inline constexpr wchar_t kClientsKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline constexpr wchar_t kStandInVersion[] = L"109.0.1518.140";

inline std::filesystem::path StandInLocation() {
    wchar_t program[MAX_PATH];
    // The returned length excludes the terminating null, so the wstring below holds exactly the
    // path.
    DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::filesystem::path folder =
        std::filesystem::path(std::wstring(program, length)).parent_path();
    // LAUNCHER_STANDIN_RUNTIME is joined to the test program's folder. Normalising removes "." and
    // ".." parts, and make_preferred turns slashes into backslashes, giving the form the tests
    // compare runtime folders with.
    return (folder / LAUNCHER_STANDIN_RUNTIME).lexically_normal().make_preferred();
}

// REG_SZ sizes are in bytes and include the terminating null, so a 14-character version takes (14
// + 1) * 2 = 30 bytes.
inline void SetValue(HKEY key, const wchar_t* name, const std::wstring& value) {
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The per-user registration: nullptr leaves a value out.
inline void Register(const wchar_t* version, const std::optional<std::wstring>& location) {
    HKEY key = nullptr;
    // A failed ASSERT returns from this helper only; the caller carries on.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kClientsKey, 0, nullptr, 0, KEY_SET_VALUE,
                                nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegDeleteValueW(key, L"pv");
    ::RegDeleteValueW(key, L"location");
    // Both values were just deleted, so a null version leaves pv absent rather than keeping an
    // earlier value.
    if (version != nullptr) {
        SetValue(key, L"pv", version);
    }
    if (location) {
        SetValue(key, L"location", *location);
    }
    ::RegCloseKey(key);
}

// The values are removed first and the key last.
inline void Unregister() {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kClientsKey, L"pv");
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kClientsKey, L"location");
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kClientsKey);
}

// Runs the thread's messages (the runtime answers through them) until done, within a bound
// of rounds.
template <typename Done>
bool PumpUntil(Done done) {
    // At most 500 rounds, each waiting up to 20 ms for input, so a wait gives up after about ten
    // seconds plus dispatch time.
    for (int round = 0; round < 500 && !done(); ++round) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        // Drains every queued message each round, turning key presses into character messages
        // before dispatch.
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // Checked once more, so the result reflects the state after the last round rather than the
    // round count.
    return done();
}

// Runs what is queued now (and what that queues), for checks that something did not happen.
inline void PumpAWhile() {
    int rounds = 0;
    // The condition turns true on its sixth call, so five rounds of pumping run, each waiting up
    // to 20 ms.
    PumpUntil([&] { return ++rounds > 5; });
}

template <typename Function>
Function Export(const char* name) {
    // GetModuleHandleW finds the DLL only if the host has already loaded it. Nothing is loaded
    // here, and a missing module or export gives null.
    HMODULE module = ::GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
    // GetProcAddress's generic function pointer is cast through void(*)() to the requested type.
    return module == nullptr ? nullptr
                             : reinterpret_cast<Function>(
                                   reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

// The stand-in's view from inside, once the host has loaded it.
struct StandIn {
    // Each pointer is looked up when the StandIn is constructed, so an instance built before the
    // host loaded the DLL stays entirely null.
    int (*liveObjects)() = Export<int (*)()>("StandInLiveObjects");
    int (*unclosedControllers)() = Export<int (*)()>("StandInUnclosedControllers");
    int (*holdControllers)(BOOL) = Export<int (*)(BOOL)>("StandInHoldControllers");
    int (*controllersMade)() = Export<int (*)()>("StandInControllersMade");
    void (*setControllerResult)(HRESULT) = Export<void (*)(HRESULT)>("StandInSetControllerResult");
    int (*userDataFolder)(wchar_t*, int) = Export<int (*)(wchar_t*, int)>("StandInUserDataFolder");
    int (*browserArguments)(wchar_t*,
                            int) = Export<int (*)(wchar_t*, int)>("StandInBrowserArguments");
    int (*targetVersion)(wchar_t*, int) = Export<int (*)(wchar_t*, int)>("StandInTargetVersion");
    BOOL(*controller)
    (RECT*, BOOL*, int*, DWORD*,
     BOOL*) = Export<BOOL (*)(RECT*, BOOL*, int*, DWORD*, BOOL*)>("StandInController");
    int (*setting)(const wchar_t*) = Export<int (*)(const wchar_t*)>("StandInSetting");
    int (*lastNavigation)(wchar_t*, int) = Export<int (*)(wchar_t*, int)>("StandInLastNavigation");
    int (*navigations)() = Export<int (*)()>("StandInNavigations");
    int (*scriptCount)() = Export<int (*)()>("StandInScriptCount");
    int (*script)(int, wchar_t*, int) = Export<int (*)(int, wchar_t*, int)>("StandInScript");
    int (*clearedKinds)() = Export<int (*)()>("StandInClearedKinds");
    int (*request)(const wchar_t*, int*, wchar_t*, int, unsigned char*, int) =
        Export<int (*)(const wchar_t*, int*, wchar_t*, int, unsigned char*, int)>("StandInRequest");
    HRESULT(*postMessage)
    (const wchar_t*) = Export<HRESULT (*)(const wchar_t*)>("StandInPostMessage");
    int (*openWindow)(const wchar_t*) = Export<int (*)(const wchar_t*)>("StandInOpenWindow");
    int (*pressKey)(UINT, BOOL) = Export<int (*)(UINT, BOOL)>("StandInPressKey");

    // Checks two of the exports.
    bool Loaded() const { return liveObjects != nullptr && openWindow != nullptr; }

    // Reads a text export into a 1024-character buffer. A negative length from the export becomes
    // "(none)".
    static std::wstring Text(int (*get)(wchar_t*, int)) {
        wchar_t text[1024] = {};
        int length = get(text, 1024);
        return length < 0 ? L"(none)" : std::wstring(text);
    }

    struct Answer {
        int length = -1;
        int status = 0;
        std::wstring headers;
        std::vector<unsigned char> body;
    };
    // Reads the body into a 4 MiB buffer and the headers into 512 characters, then shrinks the
    // body to the answered length. A negative length leaves an empty body.
    Answer Request(const std::wstring& url) const {
        Answer answer;
        wchar_t headers[512] = {};
        answer.body.resize(4 << 20);
        answer.length = request(url.c_str(), &answer.status, headers, 512, answer.body.data(),
                                static_cast<int>(answer.body.size()));
        answer.headers = headers;
        answer.body.resize(static_cast<size_t>(std::max(answer.length, 0)));
        return answer;
    }
};

}  // namespace launcher::winui::win32_testing
