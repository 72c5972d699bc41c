#include "platform/NetworkAdapter.h"

#include "WindowsApi.h"

#include <iphlpapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace launcher::platform {

std::optional<HardwareAddress> FirstHardwareAddress() {
    // The IP Helper's adapter list, in the system's order; the buffer is sized by what the
    // system asks for, again when the list grows in between.
    std::vector<unsigned char> buffer(sizeof(IP_ADAPTER_INFO) * 8);
    ULONG size = static_cast<ULONG>(buffer.size());
    DWORD status;
    for (int attempt = 0; attempt < 4; ++attempt) {
        status = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data()), &size);
        if (status != ERROR_BUFFER_OVERFLOW) {
            break;
        }
        buffer.resize(size);
    }
    if (status != ERROR_SUCCESS) {
        return std::nullopt;  // also ERROR_NO_DATA: no adapter at all
    }
    for (const auto* adapter = reinterpret_cast<const IP_ADAPTER_INFO*>(buffer.data());
         adapter != nullptr; adapter = adapter->Next) {
        HardwareAddress address{};
        if (adapter->AddressLength != address.size()) {
            continue;
        }
        std::memcpy(address.data(), adapter->Address, address.size());
        if (std::any_of(address.begin(), address.end(), [](uint8_t byte) { return byte != 0; })) {
            return address;
        }
    }
    return std::nullopt;
}

}  // namespace launcher::platform
