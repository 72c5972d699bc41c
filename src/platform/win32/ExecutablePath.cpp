#include "platform/ExecutablePath.h"

#include "WindowsApi.h"

#include <string>

namespace launcher::platform {

std::filesystem::path ExecutablePath() {
    // The buffer grows until the whole path fits: paths may be longer than MAX_PATH.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return std::filesystem::path(path);
        }
        if (path.size() >= 32768) {
            return {};
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace launcher::platform
