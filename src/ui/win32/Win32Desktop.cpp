#include "ui/win32/Win32Desktop.h"

#include <windows.h>

#include <objbase.h>

#include <cstdio>

#include "app/LauncherApp.h"
#include "ui/win32/Win32FrontEnd.h"

namespace launcher::winui {
namespace {

constexpr int kNormalStatus = 0;
constexpr int kFailedStatus = 1;

}  // namespace

int RunDesktop(const std::vector<std::string>& arguments) {
    // The web views and the picture decoder are COM objects of this thread.
    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Pictures are drawn pixel for pixel, whatever the display's scale.
    ::SetProcessDPIAware();
    int status = kFailedStatus;
    {
        LauncherApp app;
        Win32FrontEnd frontEnd(app);
        const bool started = app.InitInstance(frontEnd, arguments);
        const bool updating = app.ExitInstance();
        if (updating) {
            std::puts("updating");
            std::fflush(stdout);
            status = kNormalStatus;
        } else {
            status = started ? kNormalStatus : kFailedStatus;
        }
    }
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    return status;
}

}  // namespace launcher::winui
