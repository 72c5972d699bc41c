// The resource server's WebSocket transport against a client from the npm registry (`ws`, run by
// Node.js): what a real client reads when the server closes or refuses it.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "server/ResourceServerFront.h"
#include "server/ServerTestSupport.h"

namespace {

using launcher::ResourceServerFront;

// Starts the server from ResourceServerFront on port 0, hands the port it returns to the client,
// and stops the server after each test.
class WebSocketNodeClientTest : public server_testing::DictionaryFixture {
protected:
    void SetUp() override {
        DictionaryFixture::SetUp();
        port = front.StartServer(0);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(front.StartProcessing());
    }
    void TearDown() override {
        // front is the object Instance() returns, shared across tests, so each test stops the
        // server it started.
        front.StopServer();
        DictionaryFixture::TearDown();
    }

    // Runs the client's cases against the server: what each case's line said, by its name.
    std::map<std::string, std::string> RunClient() {
        std::map<std::string, std::string> results;
#if defined(TEST_WS_CLIENT_SCRIPT)
        // The paths are wrapped in single quotes for the shell, and stderr is merged so that a
        // client failure also shows up as lines.
        const std::string command = std::string("NODE_PATH='") + TEST_WS_CLIENT_MODULES + "' '" +
                                    TEST_NODE_BIN + "' '" + TEST_WS_CLIENT_SCRIPT + "' " +
                                    std::to_string(port) + " 2>&1";
        FILE* output = ::popen(command.c_str(), "r");
        if (output == nullptr) {
            return results;
        }
        std::string text;
        std::array<char, 256> buffer;
        while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), output) != nullptr) {
            text += buffer.data();
        }
        ::pclose(output);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            // Each line reads "name outcome" and is split at the first space. A line without a
            // space maps its name to an empty outcome, and a repeated name keeps the last value.
            const size_t space = line.find(' ');
            results[line.substr(0, space)] = space == line.npos ? "" : line.substr(space + 1);
        }
#endif
        return results;
    }

    ResourceServerFront& front = ResourceServerFront::Instance();
    int port = 0;
};

TEST_F(WebSocketNodeClientTest, ClientReadsWhyItIsClosedOrRefused) {
#if !defined(TEST_WS_CLIENT_SCRIPT)
    GTEST_SKIP() << "no npm was found when the build was configured: the ws client is missing";
#endif
    // Captures the server's log so the refusal of the foreign origin can also be checked from the
    // server's side.
    server_testing::LogCapture log;
    const std::map<std::string, std::string> results = RunClient();
    const std::pair<const char*, const char*> expected[] = {
        {"message-too-big", "1009"},
        {"close-reason-not-utf8", "1007"},
        {"foreign-origin", "403"},
    };
    for (const auto& [name, outcome] : expected) {
        SCOPED_TRACE(name);
        auto found = results.find(name);
        ASSERT_NE(found, results.end());
        EXPECT_EQ(found->second, outcome);
    }
    EXPECT_TRUE(log.Contains("403 Forbidden: Origin https://example.com"));
}

}  // namespace
