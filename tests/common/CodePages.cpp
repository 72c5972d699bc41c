/*
 * Reports the Windows ANSI and OEM code pages, or UTF-8 for both on other systems.
 */
#include "common/CodePages.h"

#ifdef _WIN32
#include "platform/win32/WindowsApi.h"
#endif

namespace testing_support {

unsigned AnsiCodePage() {
#ifdef _WIN32
    return ::GetACP();
#else
    return kUtf8CodePage;
#endif
}

unsigned OemCodePage() {
#ifdef _WIN32
    return ::GetOEMCP();
#else
    return kUtf8CodePage;
#endif
}

}  // namespace testing_support
