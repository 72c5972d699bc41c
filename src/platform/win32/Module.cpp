#include "platform/Module.h"
#include "platform/SystemText.h"

#include "WindowsApi.h"

#include <algorithm>
#include <atomic>
#include <string>

// The system loads modules from files only. The image goes to a file of its own in the user's
// temporary folder and is loaded from there. A loaded module's file cannot be deleted while the
// module is loaded, that is until the process ends; the files that earlier runs left behind are
// deleted when the next module of that name is loaded (those still in use by running programs
// refuse and stay).
namespace launcher::platform {
namespace {

std::string ErrorText(const char* what, DWORD code) {
    return std::string(what) + ": " + win32::WideToUtf8(SystemErrorText(static_cast<int>(code)));
}

void DeleteLeftovers(const std::wstring& folder, const std::wstring& name) {
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + name + L"-*.dll").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        ::DeleteFileW((folder + found.cFileName).c_str());
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
}

}  // namespace

void* LoadModuleImage(std::span<const unsigned char> image, const char* name, std::string* error) {
    static std::atomic<unsigned> counter{0};
    wchar_t temporary[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH) {
        *error = ErrorText("cannot find the temporary folder", ::GetLastError());
        return nullptr;
    }
    const std::wstring folder(temporary, length);
    const std::wstring label = win32::Utf8ToWide(name);
    DeleteLeftovers(folder, label);
    const std::wstring path = folder + label + L"-" + std::to_wstring(::GetCurrentProcessId()) +
                              L"-" + std::to_wstring(counter++) + L".dll";
    {
        // A new file only: nothing that is already there under the name is written through.
        win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY,
                                               nullptr));
        if (!file.IsValid()) {
            *error = ErrorText("cannot hold the module", ::GetLastError());
            return nullptr;
        }
        size_t done = 0;
        while (done < image.size()) {
            const auto piece = static_cast<DWORD>(std::min<size_t>(image.size() - done, 1u << 30));
            DWORD written = 0;
            if (!::WriteFile(file.Get(), image.data() + done, piece, &written, nullptr) ||
                written == 0) {
                *error = ErrorText("cannot hold the module", ::GetLastError());
                file.Reset();
                ::DeleteFileW(path.c_str());
                return nullptr;
            }
            done += written;
        }
    }
    // The module's own dependencies are looked for beside the program first, not in the
    // temporary folder.
    HMODULE module =
        ::LoadLibraryExW(path.c_str(), nullptr,
                         LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) {
        *error = ErrorText("cannot load the module", ::GetLastError());
        ::DeleteFileW(path.c_str());
    }
    return module;
}

void* ModuleSymbol(void* module, const char* symbol) {
    if (module == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), symbol));
}

}  // namespace launcher::platform
