// Which link texts open in the player's web browser, and as which address.
#include <gtest/gtest.h>

#include "app/WebLink.h"

namespace {

using launcher::OpenableWebAddress;

TEST(WebLinkTest, OnlyWebAddressesOpen) {
    struct Case {
        const char* text;
        const char* opens;  // nullptr: nothing opens
    };
    const Case cases[] = {
        // Web addresses open as they are; the scheme's case does not matter.
        {"http://127.0.0.1:9/gift?a=1&b=2", "http://127.0.0.1:9/gift?a=1&b=2"},
        {"https://example.com/", "https://example.com/"},
        {"HTTPS://Example.com/Path", "https://Example.com/Path"},
        {"  http://example.com/x \r\n", "http://example.com/x"},
        {"http://[::1]:8080/", "http://[::1]:8080/"},
        {"http://游戏.example/", "http://游戏.example/"},
        // Without a scheme: read as an address bar reads it.
        {"www.example.com/forum", "http://www.example.com/forum"},
        {"example.com", "http://example.com"},
        {"localhost:8080/x", "http://localhost:8080/x"},
        {"127.0.0.1:9", "http://127.0.0.1:9"},
        // Files, programs and other schemes never open.
        {"/etc/passwd", nullptr},
        {"./run.sh", nullptr},
        {"../x", nullptr},
        {"~/.bashrc", nullptr},
        {"\\\\server\\share\\a.exe", nullptr},
        {"C:\\Windows\\system32\\calc.exe", nullptr},
        {"c:/windows/notepad.exe", nullptr},
        {"file:///etc/passwd", nullptr},
        {"FILE:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:a@example.com", nullptr},
        {"ftp://example.com/", nullptr},
        {"smb://server/share", nullptr},
        {"app://game/1/page.html", nullptr},
        {"steam://run/1", nullptr},
        {"data:text/html,x", nullptr},
        {"http:/example.com", nullptr},
        {"http:example.com", nullptr},
        {"http://", nullptr},
        {"http:///etc/passwd", nullptr},
        {"//example.com/", nullptr},
        {"", nullptr},
        {"   ", nullptr},
        {"http://example.com/\nfile:///etc/passwd", nullptr},
        {"http://example.com/\x7f", nullptr},
        {"?x=1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<std::string> address = OpenableWebAddress(c.text);
        if (c.opens == nullptr) {
            EXPECT_FALSE(address.has_value()) << *address;
        } else {
            EXPECT_EQ(address, std::optional<std::string>(c.opens));
        }
    }
}

}  // namespace
