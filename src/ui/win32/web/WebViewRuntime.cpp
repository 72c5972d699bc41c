#include "ui/win32/web/WebView.h"

#include <array>
#include <cwchar>

// The Evergreen runtime registers itself with Microsoft Edge Update under the Clients key of
// its product id: "pv" is the installed version ("0.0.0.0" or empty once it is uninstalled),
// "location" the folder that holds one folder per version. A machine-wide install writes
// HKLM, in the 32-bit registry view on 64-bit Windows; an install without administrator
// rights writes HKCU. Without "location", the folder is the installer's default.
namespace launcher::winui {
namespace {

constexpr wchar_t kClientsKey[] =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

#if defined(__x86_64__) || defined(_M_X64)
constexpr wchar_t kArchitecture[] = L"x64";
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr wchar_t kArchitecture[] = L"arm64";
#else
constexpr wchar_t kArchitecture[] = L"x86";
#endif

std::wstring ReadString(HKEY key, const wchar_t* name) {
    DWORD size = 0;
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) !=
            ERROR_SUCCESS ||
        size < sizeof(wchar_t)) {
        return {};
    }
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) !=
        ERROR_SUCCESS) {
        return {};
    }
    value.resize(std::wcslen(value.c_str()));
    return value;
}

std::wstring Environment(const wchar_t* name) {
    DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

// Where the installer puts the runtime when the registry does not say.
std::filesystem::path DefaultLocation(bool machineWide) {
    std::wstring base;
    if (machineWide) {
        base = Environment(L"ProgramFiles(x86)");
        if (base.empty()) {
            base = Environment(L"ProgramFiles");  // 32-bit Windows
        }
    } else {
        base = Environment(L"LOCALAPPDATA");
    }
    if (base.empty()) {
        return {};
    }
    return std::filesystem::path(base) / L"Microsoft" / L"EdgeWebView" / L"Application";
}

std::array<unsigned long, 4> VersionNumbers(const std::wstring& version) {
    std::array<unsigned long, 4> numbers{};
    const wchar_t* at = version.c_str();
    for (auto& number : numbers) {
        wchar_t* end = nullptr;
        number = std::wcstoul(at, &end, 10);
        if (end == at || *end != L'.') {
            break;
        }
        at = end + 1;
    }
    return numbers;
}

bool IsFile(const std::filesystem::path& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<WebViewRuntime> Registered(HKEY root, REGSAM view) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, kClientsKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring version = ReadString(key, L"pv");
    std::wstring location = ReadString(key, L"location");
    ::RegCloseKey(key);
    // The version names a folder: numbers between single dots.
    if (version.empty() || version == L"0.0.0.0" ||
        version.find_first_not_of(L"0123456789.") != std::wstring::npos ||
        version.front() == L'.' || version.back() == L'.' ||
        version.find(L"..") != std::wstring::npos) {
        return std::nullopt;
    }
    std::filesystem::path base = location.empty() ? DefaultLocation(root == HKEY_LOCAL_MACHINE)
                                                  : std::filesystem::path(location);
    if (base.empty()) {
        return std::nullopt;
    }
    WebViewRuntime runtime;
    runtime.version = version;
    runtime.folder = base / version;
    runtime.clientDll =
        runtime.folder / L"EBWebView" / kArchitecture / L"EmbeddedBrowserWebView.dll";
    if (!IsFile(runtime.clientDll)) {
        return std::nullopt;
    }
    return runtime;
}

}  // namespace

std::optional<WebViewRuntime> FindWebViewRuntime() {
    // Machine-wide first, as Microsoft's loader looks; a later entry wins only with a newer
    // version.
    const std::pair<HKEY, REGSAM> places[] = {
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
        {HKEY_CURRENT_USER, 0},
    };
    std::optional<WebViewRuntime> found;
    for (const auto& [root, view] : places) {
        auto runtime = Registered(root, view);
        if (runtime &&
            (!found || VersionNumbers(runtime->version) > VersionNumbers(found->version))) {
            found = std::move(runtime);
        }
    }
    return found;
}

std::string MissingRuntimeText() {
    return "This game needs the Microsoft Edge WebView2 Runtime, which is not installed on this "
           "computer.\n"
           "\n"
           "Microsoft offers it free of charge at:\n"
           "https://go.microsoft.com/fwlink/p/?LinkId=2124703\n"
           "\n"
           "Windows 7 and 8.1: install version 109 of the runtime, the last one made for these "
           "systems.";
}

}  // namespace launcher::winui
