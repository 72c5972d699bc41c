#include "platform/Desktop.h"

#include "WindowsApi.h"

#include <knownfolders.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cwchar>
#include <string>
#include <system_error>

// Desktop shortcuts are shell links (.lnk files) made and read through the shell's IShellLinkW;
// the start-up entries are values under the current user's Run key.
namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kShortcutExtension[] = L".lnk";
constexpr int kMaxShortcutsExamined = 1001;
constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kExplorerKey[] = L"SOFTWARE\\Microsoft\\Internet Explorer";
constexpr wchar_t kEmulationKey[] =
    L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION";
// The longest version text read, in characters.
constexpr DWORD kMaxVersionChars = 50;

class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) {
            ::RegCloseKey(key_);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    HKEY Get() const { return key_; }
    HKEY* Out() { return &key_; }

private:
    HKEY key_ = nullptr;
};

bool IsShortcutFile(const fs::path& path) {
    return ::_wcsicmp(path.extension().c_str(), kShortcutExtension) == 0;
}

// A shell link object, or nothing when the shell cannot make one.
bool CreateShellLink(win32::ComPointer<IShellLinkW>& link) {
    return SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkW, link.Out()));
}

// The string value of a registry value of at most maxChars characters; nothing when it is
// missing, no string, or longer.
std::optional<std::wstring> ReadString(HKEY key, const wchar_t* name, DWORD maxChars) {
    std::wstring value(maxChars + 1, L'\0');
    DWORD type = 0;
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value.data()),
                           &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return std::nullopt;
    }
    value.resize(bytes / sizeof(wchar_t));
    // The stored text need not carry its terminator; it ends at the first one it has.
    value.resize(std::wcslen(value.c_str()));
    return value;
}

}  // namespace

fs::path DesktopFolder() {
    wchar_t* folder = nullptr;
    // The desktop's file folder (what CSIDL_DESKTOPDIRECTORY names), whether it exists or not.
    if (FAILED(::SHGetKnownFolderPath(FOLDERID_Desktop, KF_FLAG_DONT_VERIFY, nullptr, &folder))) {
        ::CoTaskMemFree(folder);
        return {};
    }
    fs::path path(folder);
    ::CoTaskMemFree(folder);
    return path;
}

fs::path ResolveShortcutTarget(const fs::path& shortcutFile) {
    win32::ComScope com;
    if (!com.Usable()) {
        return {};
    }
    win32::ComPointer<IShellLinkW> link;
    win32::ComPointer<IPersistFile> file;
    if (!CreateShellLink(link) || FAILED(link->QueryInterface(IID_IPersistFile, file.Out())) ||
        FAILED(file->Load(shortcutFile.c_str(), STGM_READ))) {
        return {};
    }
    // The link's item list names the target in Unicode; the path of its location information
    // may be held in the "ANSI" code page alone (as Wine writes it), which cannot hold every
    // character of a folder's name.
    wchar_t target[MAX_PATH];
    PIDLIST_ABSOLUTE items = nullptr;
    if (SUCCEEDED(link->GetIDList(&items)) && items != nullptr) {
        const BOOL named = ::SHGetPathFromIDListW(items, target);
        ::CoTaskMemFree(items);
        if (named) {
            return fs::path(target);
        }
    }
    // S_FALSE: the link points to something that is no file.
    if (link->GetPath(target, MAX_PATH, nullptr, 0) != S_OK) {
        return {};
    }
    return fs::path(target);
}

bool FindDesktopShortcut(const fs::path& executable, const fs::path& folder) {
    if (executable.empty() || folder.empty()) {
        return false;
    }
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    int examined = 0;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& path = entries->path();
        if (!IsShortcutFile(path)) {
            continue;
        }
        if (ResolveShortcutTarget(path) == executable) {
            return true;
        }
        if (++examined == kMaxShortcutsExamined) {
            break;
        }
    }
    return false;
}

fs::path DesktopShortcutPath(const fs::path& folder, std::string_view displayName) {
    std::wstring name = win32::Utf8ToWide(displayName);
    for (wchar_t& c : name) {
        if (c < 0x20 || std::wcschr(L"\\/:*?\"<>|", c) != nullptr) {
            c = L'_';
        }
    }
    return folder / (name + kShortcutExtension);
}

bool CreateDesktopShortcut(const fs::path& target, const fs::path& folder,
                           std::string_view displayName) {
    win32::ComScope com;
    if (!com.Usable()) {
        return false;
    }
    // The target is the link's only property: no arguments, folder, description or icon.
    win32::ComPointer<IShellLinkW> link;
    win32::ComPointer<IPersistFile> file;
    return CreateShellLink(link) && SUCCEEDED(link->SetPath(target.c_str())) &&
           SUCCEEDED(link->QueryInterface(IID_IPersistFile, file.Out())) &&
           SUCCEEDED(file->Save(DesktopShortcutPath(folder, displayName).c_str(), FALSE));
}

fs::path FolderInsteadOfDesktop(const fs::path& desktopFolder) {
    // The root of the desktop's drive (C:\ for C:\Users\name\Desktop).
    return desktopFolder.empty() ? fs::path() : desktopFolder.root_path();
}

fs::path AutostartEntryPath(std::string_view /*name*/) {
    return {};
}

bool WriteAutostartEntry(std::string_view name, const fs::path& executable,
                         std::string_view argument, std::string_view) {
    RegistryKey key;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          key.Out(), nullptr) != ERROR_SUCCESS) {
        return false;
    }
    std::wstring command = L"\"" + executable.wstring() + L"\" ";
    command += win32::QuotedArgument(win32::Utf8ToWide(argument));
    const std::wstring valueName = win32::Utf8ToWide(name);
    return ::RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) ==
           ERROR_SUCCESS;
}

bool RemoveAutostartEntry(std::string_view name) {
    RegistryKey key;
    const LSTATUS opened = ::RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, key.Out());
    if (opened == ERROR_FILE_NOT_FOUND) {
        return true;  // no Run key, no entry
    }
    if (opened != ERROR_SUCCESS) {
        return false;
    }
    const LSTATUS deleted = ::RegDeleteValueW(key.Get(), win32::Utf8ToWide(name).c_str());
    return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
}

BrowserEmulationResult WriteBrowserEmulation(const fs::path& executable) {
    std::optional<uint32_t> value;
    {
        RegistryKey explorer;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kExplorerKey, 0, KEY_ALL_ACCESS, explorer.Out()) !=
            ERROR_SUCCESS) {
            return BrowserEmulationResult::kVersionUnknown;
        }
        if (std::optional<std::wstring> version =
                ReadString(explorer.Get(), L"Version", kMaxVersionChars)) {
            value = BrowserEmulationValueFor(win32::WideToUtf8(*version));
        }
    }
    if (!value) {
        return BrowserEmulationResult::kNothingToDo;
    }
    RegistryKey emulation;
    if (::RegCreateKeyW(HKEY_CURRENT_USER, kEmulationKey, emulation.Out()) != ERROR_SUCCESS) {
        return BrowserEmulationResult::kCannotOpenKey;
    }
    const DWORD number = *value;
    if (::RegSetValueExW(emulation.Get(), executable.filename().c_str(), 0, REG_DWORD,
                         reinterpret_cast<const BYTE*>(&number), sizeof number) != ERROR_SUCCESS) {
        return BrowserEmulationResult::kCannotWriteValue;
    }
    return BrowserEmulationResult::kWritten;
}

}  // namespace launcher::platform
