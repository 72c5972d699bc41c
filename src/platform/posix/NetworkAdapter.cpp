/*
 * Picks the first link-layer entry in the system's interface list whose address has
 * HardwareAddress's length and is not all zero, or nothing if getifaddrs fails or no entry fits.
 */
#include "platform/NetworkAdapter.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace launcher::platform {

std::optional<HardwareAddress> FirstHardwareAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return std::nullopt;
    }
    std::optional<HardwareAddress> found;
    // The link-layer entries come in the kernel's adapter order.
    for (const ifaddrs* entry = list; entry != nullptr && !found; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        HardwareAddress address{};
        // An address of any other length is skipped rather than cut or padded.
        if (link->sll_halen != address.size()) {
            continue;
        }
        std::memcpy(address.data(), link->sll_addr, address.size());
        // An all-zero address, such as the loopback adapter's, is passed over.
        if (std::any_of(address.begin(), address.end(), [](uint8_t byte) { return byte != 0; })) {
            found = address;
        }
    }
    freeifaddrs(list);
    return found;
}

}  // namespace launcher::platform
