#include "common/CodePages.h"

#include "common/WindowsHeaders.h"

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
