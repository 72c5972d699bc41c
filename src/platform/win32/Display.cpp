#include "platform/Display.h"

#include "WindowsApi.h"

namespace launcher::platform {

bool DisplayAvailable() {
    // Windows can be shown when the process's window station is the interactive one; a service
    // or a task run without a logged-on user has one nobody sees.
    HWINSTA station = ::GetProcessWindowStation();
    USEROBJECTFLAGS flags{};
    if (station == nullptr ||
        !::GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) {
        return true;  // cannot tell: let the toolkit try
    }
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool RunningAsAdministrator() {
    // The administrator's rights are those of an elevated token (with user account control on,
    // an administrator's programs run without them unless started "as administrator").
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const bool elevated =
        ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
        elevation.TokenIsElevated != 0;
    ::CloseHandle(token);
    return elevated;
}

}  // namespace launcher::platform
