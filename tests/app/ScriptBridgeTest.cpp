/*
 * Tests ScriptBridge, which acts on the page's JsCallClient invoke XML. A recording window logs
 * each window action as text, in order, and a table of requests compares that log with the calls
 * expected, including how arguments are parsed. A second fixture runs one nginx for the suite and
 * starts the shared curl client for each test to check command 7. Command 7 posts a
 * machine-identity event built from the MAC address, the address an echo page reports, and the
 * configured from value. Against a port that never answers, the tests check that this query
 * doesn't block later commands or reach a window after its bridge is gone.
 */
#include "app/ScriptBridge.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/InvokeXml.h"
#include "app/MachineIdentity.h"
#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "net/CurlHttpClient.h"

namespace {

using launcher::CCurlHttpClient;
using launcher::ScriptBridge;
using launcher::ScriptBridgeSettings;
using Calls = std::vector<std::string>;

// Records what the bridge does to the window, in order.
class RecordingWindow : public launcher::GameWindowActions {
public:
    void CloseGameWindow() override { Record("CloseGameWindow"); }
    void RelaunchLauncher() override { Record("RelaunchLauncher"); }
    void SetPageHandlesKeys() override { Record("SetPageHandlesKeys"); }
    void SetButtonLinkUrl(int buttonType, const std::string& url) override {
        Record("SetButtonLinkUrl " + std::to_string(buttonType) + " " + url);
    }
    void ShowButton(int buttonType) override { Record("ShowButton " + std::to_string(buttonType)); }
    void SetTitleText(const std::string& text) override { Record("SetTitleText " + text); }
    // The two queries answer from the public flags the test sets before the call, and they are not
    // recorded.
    bool IsMinimized() const override { return minimized; }
    void StartTaskbarFlashing() override { Record("StartTaskbarFlashing"); }
    bool IsFullScreen() const override { return fullScreen; }
    void EnterFullScreen() override { Record("EnterFullScreen"); }
    void ExitFullScreen() override { Record("ExitFullScreen"); }
    void PostPageCall(std::string call) override { Record("PostPageCall " + call); }

    // Returns a copy taken under the lock, because command 7 records its answer later while the
    // test is polling.
    Calls Recorded() const {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }

    bool minimized = false;
    bool fullScreen = false;

private:
    void Record(std::string call) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(std::move(call));
    }

    mutable std::mutex lock;
    Calls calls;
};

// Values go into the XML as they are, so text that needs entities must be passed already escaped,
// as the command 6 case does with &lt;.
std::string Request(const std::vector<std::string>& values) {
    std::string arguments;
    for (const std::string& value : values) {
        arguments += "<string>" + value + "</string>";
    }
    return "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>" + arguments +
           "</arguments></invoke>";
}

TEST(ScriptBridgeTest, PageCommandsActOnTheWindow) {
    struct Case {
        const char* name;
        std::string request;
        bool minimized;
        bool fullScreen;
        Calls calls;
    };
    // Among other things, these cases show that the command string is read like atoi (" +1x" gives
    // 1, "close" gives 0) and that an empty leading string is not taken as the command. They also
    // show that entities in text are decoded ("&lt;new&gt;" becomes "<new>") and that a missing
    // URL or text for 4, 6 or 8 does nothing. Finally, a <number> argument or the lower-case name
    // "jsCallClient" is ignored.
    const Case cases[] = {
        {"1 closes", Request({"1"}), false, false, {"CloseGameWindow"}},
        {"2 relaunches, then closes",
         Request({"2"}),
         false,
         false,
         {"RelaunchLauncher", "CloseGameWindow"}},
        {"3 hands the keys to the page", Request({"3"}), false, false, {"SetPageHandlesKeys"}},
        {"4 sets the type-12 link",
         Request({"4", "http://h/p?a=1;b=2"}),
         false,
         false,
         {"SetButtonLinkUrl 12 http://h/p?a=1;b=2"}},
        {"4 without a URL", Request({"4"}), false, false, {}},
        {"5 is accepted", Request({"5", "x"}), false, false, {}},
        {"6 sets the caption-band text",
         Request({"6", "Server 3 &lt;new&gt; &amp; more"}),
         false,
         false,
         {"SetTitleText Server 3 <new> & more"}},
        {"6 without a text", Request({"6"}), false, false, {}},
        {"8 sets the type-13 link and shows the button",
         Request({"8", "http://h/pay"}),
         false,
         false,
         {"SetButtonLinkUrl 13 http://h/pay", "ShowButton 13"}},
        {"8 without a URL", Request({"8"}), false, false, {}},
        {"9 while minimised", Request({"9"}), true, false, {"StartTaskbarFlashing"}},
        {"9 while not minimised", Request({"9"}), false, false, {}},
        {"10 1 relaunches, then closes",
         Request({"10", "1"}),
         false,
         false,
         {"RelaunchLauncher", "CloseGameWindow"}},
        {"10 2 does nothing", Request({"10", "2"}), false, false, {}},
        {"10 3 closes", Request({"10", "3"}), false, false, {"CloseGameWindow"}},
        {"10 4 in full screen", Request({"10", "4"}), false, true, {"ExitFullScreen"}},
        {"10 4 not in full screen", Request({"10", "4"}), false, false, {}},
        {"10 5 not in full screen", Request({"10", "5"}), false, false, {"EnterFullScreen"}},
        {"10 5 in full screen", Request({"10", "5"}), false, true, {}},
        {"10 6", Request({"10", "6"}), false, false, {}},
        {"10 without a sub-command", Request({"10"}), false, false, {}},
        {"unknown command", Request({"11"}), false, false, {}},
        {"no digits reads as 0", Request({"close"}), false, false, {}},
        {"number read like atoi", Request({" +1x"}), false, false, {"CloseGameWindow"}},
        {"empty string before the command", Request({"", "1"}), false, false, {"CloseGameWindow"}},
        {"number argument instead of a string",
         "<invoke name=\"JsCallClient\"><arguments><number>1</number></arguments></invoke>",
         false,
         false,
         {}},
        {"name in lower case",
         "<invoke name=\"jsCallClient\"><arguments><string>1</string></arguments></invoke>",
         false,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh window and bridge, so no recorded call carries over; the settings
        // hold a from value and an empty echo URL.
        RecordingWindow window;
        window.minimized = c.minimized;
        window.fullScreen = c.fullScreen;
        ScriptBridge bridge(window, {"from", ""});
        bridge.OnPageCall(c.request);
        EXPECT_EQ(window.Recorded(), c.calls);
    }
}

// A TCP port on 127.0.0.1 that takes connections but never answers.
class SilentPort {
public:
    // Listens with a backlog of 16 but never accepts or reads, so the kernel completes the
    // connection and the HTTP request gets no answer. port stays 0 if any step fails, which SetUp
    // checks.
    SilentPort() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(fd, 16) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port = ntohs(address.sin_port);
        }
    }
    ~SilentPort() { close(fd); }
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port) + "/ip"; }

    int fd = -1;
    int port = 0;
};

class MachineIdentityCommandTest : public ::testing::Test {
protected:
    // One nginx serves the whole suite; the raw pointer is deleted in TearDownTestSuite.
    static void SetUpTestSuite() { nginx_ = new testing_support::Nginx(); }
    static void TearDownTestSuite() { delete nginx_; }

    void SetUp() override {
        ASSERT_TRUE(nginx_->Running()) << nginx_->Error();
        ASSERT_NE(silent_.port, 0);
        // The singleton client is started before each test and shut down after it, so a test can
        // also shut it down partway through.
        CCurlHttpClient* client = CCurlHttpClient::GetInstance();
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(client->Start());
    }
    void TearDown() override { CCurlHttpClient::Shutdown(); }

    // The expected answer is built with the same event builder and FormatMacAddress, so the
    // comparison checks the chosen address and from value rather than the event format.
    static std::string Identity(const std::string& ip, const std::string& from) {
        return "PostPageCall " +
               launcher::BuildMachineIdentityEvent(launcher::FormatMacAddress(), ip, from);
    }

    // Sends command 7 and waits for the window to receive its answer.
    static Calls AnswerToCommand7(ScriptBridgeSettings settings) {
        RecordingWindow window;
        ScriptBridge bridge(window, std::move(settings));
        bridge.OnPageCall(Request({"7"}));
        // Waits only for the first call, so a second call recorded by then makes the one-element
        // comparison fail.
        EXPECT_TRUE(testing_support::WaitUntil([&] { return !window.Recorded().empty(); }));
        return window.Recorded();
    }

    static testing_support::Nginx* nginx_;
    SilentPort silent_;
};

testing_support::Nginx* MachineIdentityCommandTest::nginx_ = nullptr;

TEST_F(MachineIdentityCommandTest, AnswersWithMacEchoedAddressAndFrom) {
    struct Case {
        const char* name;
        const char* page;  // the echo page's text; null: no such page
        std::string from;
        std::string ip;
    };
    const Case cases[] = {
        {"address in brackets", "<html><body>Your IP: [203.0.113.7]</body></html>\n", "qq",
         "203.0.113.7"},
        {"first line with both brackets", "[ not closed\nip ]\r\nip [198.51.100.2] [x]\r\n", "qq",
         "198.51.100.2"},
        {"without from", "[203.0.113.7]", "", "203.0.113.7"},
        {"from with commas", "[203.0.113.7]", "site,7", "203.0.113.7"},
        {"no line with both brackets", "203.0.113.7\n[\n]\n", "qq", "127.0.0.1"},
        {"closing bracket first", "]203.0.113.7[\n[10.0.0.1]", "qq", "127.0.0.1"},
        {"empty brackets", "[]", "qq", "127.0.0.1"},
        {"page missing", nullptr, "qq", "127.0.0.1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own page name, so a page written for an earlier case can't answer the
        // "page missing" case.
        std::string name = "/echo" + std::to_string(++n) + ".txt";
        if (c.page != nullptr) {
            testing_support::WriteFile(nginx_->root() / name.substr(1), c.page);
        }
        EXPECT_EQ(AnswerToCommand7({c.from, nginx_->Url(name)}), (Calls{Identity(c.ip, c.from)}));
    }
}

TEST_F(MachineIdentityCommandTest, WithoutAnEchoPageTheAddressIsLoopback) {
    // An empty echo URL, and then a shut-down client, both fall back to 127.0.0.1.
    EXPECT_EQ(AnswerToCommand7({"qq", ""}), (Calls{Identity("127.0.0.1", "qq")}));
    CCurlHttpClient::Shutdown();
    EXPECT_EQ(AnswerToCommand7({"qq", nginx_->Url("/any")}), (Calls{Identity("127.0.0.1", "qq")}));
}

TEST_F(MachineIdentityCommandTest, ASilentEchoPageNeverHoldsTheWindow) {
    // A limit far beyond any wait here: had the call waited for the page, the answer would
    // be there when it returns.
    RecordingWindow waiting;
    {
        // With a 30000 limit, OnPageCall for command 7 must return at once: the title from the
        // next command is the only call recorded.
        ScriptBridge bridge(waiting, {"qq", silent_.Url(), 30000});
        bridge.OnPageCall(Request({"7"}));
        bridge.OnPageCall(Request({"6", "still here"}));
        EXPECT_EQ(waiting.Recorded(), (Calls{"SetTitleText still here"}));
    }

    // Once the bridge is gone, a late answer no longer reaches its window. The second
    // bridge's query starts later with the same limit, so the first has ended when the
    // second answers.
    RecordingWindow gone;
    auto bridge =
        std::make_unique<ScriptBridge>(gone, ScriptBridgeSettings{"qq", silent_.Url(), 200});
    bridge->OnPageCall(Request({"7"}));
    // The bridge is destroyed while its query to the silent port is still pending. The next bridge
    // uses the same 200 limit and starts later, so by the time it answers, the first query has
    // ended and gone has to stay empty.
    bridge.reset();
    EXPECT_EQ(AnswerToCommand7({"qq", silent_.Url(), 200}), (Calls{Identity("127.0.0.1", "qq")}));
    EXPECT_EQ(gone.Recorded(), Calls{});
}

}  // namespace
