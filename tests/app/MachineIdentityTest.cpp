/*
 * Checks launcher::FormatMacAddress in two ways. Without arguments, its text must equal an adapter
 * address read separately from the kernel's sysfs entries. With a given six-byte address, it must
 * write each byte as two lower-case hex digits joined by "-".
 */
#include "app/MachineIdentity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Returns only the first line, without its line end; a file that can't be opened gives an empty
// string.
std::string FirstLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The address the kernel reports for the adapter with the lowest index that has a six-byte
// address other than all zeros, written with "-"; all zeros when there is none.
std::string FirstAdapterAddressInSysfs() {
    std::string found = "00-00-00-00-00-00";
    long lowest = LONG_MAX;
    for (const fs::directory_entry& adapter : fs::directory_iterator("/sys/class/net")) {
        std::string address = FirstLine(adapter.path() / "address");
        // Skips adapters whose address is not six bytes long, and the all-zero address that
        // loopback reports.
        if (FirstLine(adapter.path() / "addr_len") != "6" || address == "00:00:00:00:00:00") {
            continue;
        }
        long index = std::stol(FirstLine(adapter.path() / "ifindex"));
        // Only a strictly lower ifindex replaces the choice, so directory order doesn't matter:
        // indexes 3 and then 2 pick the adapter with index 2.
        if (index < lowest) {
            lowest = index;
            std::replace(address.begin(), address.end(), ':', '-');
            found = address;
        }
    }
    return found;
}

TEST(MachineIdentityTest, MacAddressIsTheFirstAdapters) {
    ASSERT_TRUE(fs::is_directory("/sys/class/net"));
    EXPECT_EQ(launcher::FormatMacAddress(), FirstAdapterAddressInSysfs());
}

TEST(MachineIdentityTest, MacAddressTexts) {
    struct Case {
        launcher::platform::HardwareAddress address;
        const char* text;
    };
    // The empty initializer gives an all-zero address, which must still print six "00" groups.
    const Case cases[] = {
        {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, "00-1a-2b-3c-4d-5e"},
        {{0xff, 0xfe, 0xa0, 0x0a, 0x01, 0x10}, "ff-fe-a0-0a-01-10"},
        {{}, "00-00-00-00-00-00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(launcher::FormatMacAddress(c.address), c.text);
    }
}

}  // namespace
