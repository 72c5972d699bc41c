#include "common/CodePages.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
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
