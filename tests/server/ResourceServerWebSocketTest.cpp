// The resource server's protocol inside WebSocket frames on the same port, as the game page in
// the launcher's web view reaches it.

#include <gtest/gtest.h>

#include <string>

#include "common/TestFiles.h"
#include "protocol-client/ProtocolClient.h"
#include "server/ResourceServerFront.h"
#include "server/ServerTestSupport.h"
#include "support/ProductConstants.h"

namespace {

using launcher::ProtocolClient;
using launcher::ResourceServerFront;
using server_testing::Content;
using server_testing::PublishedChecksum;
using server_testing::Scrambled;
using testing_support::TempDir;
using testing_support::WriteFile;

// Frame opcodes from the WebSocket framing (RFC 6455). The tests send raw frames with them and
// check the opcodes of the frames the server sends back.
constexpr uint8_t kBinary = 0x2;
constexpr uint8_t kContinuation = 0x0;
constexpr uint8_t kClose = 0x8;
constexpr uint8_t kPing = 0x9;
constexpr uint8_t kPong = 0xA;

// The first four bytes of the client hello, kept as a string so tests can splice them into a byte
// stream or split them across frames.
const std::string kHello(reinterpret_cast<const char*>(launcher::kClientHello.data()), 4);

class ResourceServerWebSocketTest : public server_testing::DictionaryFixture {
protected:
    // Each test gets a 70000-byte resource, stored scrambled in a fresh cache and published in the
    // dictionary, and then a server running on a port the system chose.
    void SetUp() override {
        DictionaryFixture::SetUp();
        WriteFile(cache.path() / "art" / "hero.dat", Scrambled(content));
        Publish("art/hero.dat", PublishedChecksum("art/hero.dat", content));
        front.SetResourceDirectory(cache.path());
        port = static_cast<uint16_t>(front.StartServer(0));
        ASSERT_GT(port, 0);
        ASSERT_TRUE(front.StartProcessing());
    }
    void TearDown() override {
        // The front is a single process-wide instance, so it must be stopped here before the next
        // test's SetUp starts it again on a new cache.
        front.StopServer();
        DictionaryFixture::TearDown();
    }

    // A client whose handshake was accepted.
    void Open(ProtocolClient& client, std::string_view origin = {}) {
        std::optional<std::string> head = client.ConnectWebSocket(port, origin);
        ASSERT_TRUE(head);
        ASSERT_TRUE(head->starts_with("HTTP/1.1 101")) << *head;
        // The accept value is a fixed string, so this check relies on ConnectWebSocket sending the
        // same key on every handshake.
        EXPECT_NE(head->find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"),
                  std::string::npos)
            << *head;
    }

    void ExpectHeroAnswer(ProtocolClient& client, int32_t tag) {
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->param1, tag);
        EXPECT_FALSE(answer->failed);
        EXPECT_TRUE(answer->content == content);
    }

    ResourceServerFront& front = ResourceServerFront::Instance();
    TempDir cache;
    // At 70000 bytes the content is above 65535, so any frame that carries it whole needs the
    // 64-bit payload length form.
    std::string content = Content(70000, 'h');
    uint16_t port = 0;
};

TEST_F(ResourceServerWebSocketTest, HelloAndFilesTravelInsideFrames) {
    for (std::string_view origin : {std::string_view(), std::string_view("app://game"),
                                    std::string_view("https://game.invalid")}) {
        ProtocolClient client;
        Open(client, origin);
        ASSERT_TRUE(client.SendHello());
        ASSERT_TRUE(client.ReadServerHello());
        ASSERT_TRUE(client.Send(ProtocolClient::GetFilePacket(4, 5, 6, "w", "art/hero.dat")));
        ExpectHeroAnswer(client, 4);
    }
}

// The refused origins differ from the accepted ones by a suffix on the host, by scheme or by host.
// A prefix or host-only match would let some of them through.
TEST_F(ResourceServerWebSocketTest, ForeignOriginIsRefusedWith403AndLogged) {
    server_testing::LogCapture log;
    for (std::string_view origin :
         {"https://example.com", "null", "app://game.example", "http://127.0.0.1",
          "https://game.invalid.example", "http://game.invalid"}) {
        ProtocolClient client;
        std::optional<std::string> head = client.ConnectWebSocket(port, origin);
        ASSERT_TRUE(head) << origin;
        EXPECT_TRUE(head->starts_with("HTTP/1.1 403")) << *head;
        EXPECT_TRUE(client.WaitClosed()) << origin;
        EXPECT_TRUE(log.Contains("403 Forbidden")) << origin;
        EXPECT_TRUE(log.Contains(std::string("Origin ") + std::string(origin))) << origin;
    }
}

// The stream may be cut into frames anywhere, and fragmented messages are joined; control
// frames between fragments are answered.
TEST_F(ResourceServerWebSocketTest, FragmentedMessagesAndPingsBetweenThem) {
    ProtocolClient client;
    Open(client);
    // The hello and a request form one stream. The first fragment holds only three hello bytes, so
    // the pong must arrive before the server hello.
    std::string stream = kHello + ProtocolClient::GetFilePacket(8, 0, 0, "w", "art/hero.dat");
    ASSERT_TRUE(client.SendFrame(kBinary, false, stream.substr(0, 3)));
    ASSERT_TRUE(client.SendFrame(kPing, true, "are you there"));
    // Bytes 3 to 12 finish the hello and start the packet. The last fragment carries the rest and
    // sets FIN, which completes the message.
    ASSERT_TRUE(client.SendFrame(kContinuation, false, stream.substr(3, 10)));
    ASSERT_TRUE(client.SendFrame(kContinuation, true, stream.substr(13)));
    auto pong = client.ReadControlFrame();
    ASSERT_TRUE(pong);
    EXPECT_EQ(pong->opcode, kPong);
    EXPECT_EQ(pong->payload, "are you there");
    ASSERT_TRUE(client.ReadServerHello());
    ExpectHeroAnswer(client, 8);

    // Several messages, one packet spread over them.
    std::string packet = ProtocolClient::GetFilePacket(9, 0, 0, "w", "art/hero.dat");
    // The first message ends after the four header bytes and one length byte, so the server must
    // keep the partial header across messages.
    ASSERT_TRUE(client.Send(packet.substr(0, 5)));
    ASSERT_TRUE(client.Send(packet.substr(5)));
    ExpectHeroAnswer(client, 9);
}

TEST_F(ResourceServerWebSocketTest, PolicyRequestInsideAFrame) {
    ProtocolClient client;
    Open(client);
    ASSERT_TRUE(client.Send(std::string("<policy-file-request/>\0", 23)));
    std::string answer;
    // The 111 bytes are two length bytes, the 108-byte policy text and a trailing NUL. This is the
    // same answer an unframed connection gets.
    ASSERT_TRUE(client.ReadExact(111, &answer));
    EXPECT_EQ(answer.substr(2, 108), launcher::kPolicyText);
}

TEST_F(ResourceServerWebSocketTest, CloseIsAnsweredAndEndsTheConnection) {
    ProtocolClient client;
    Open(client);
    ASSERT_TRUE(client.SendHello());
    ASSERT_TRUE(client.ReadServerHello());
    // A close frame with status 1000 in two big-endian bytes and no reason.
    ASSERT_TRUE(client.SendFrame(kClose, true, std::string("\x03\xe8", 2)));
    auto close = client.ReadControlFrame();
    ASSERT_TRUE(close);
    EXPECT_EQ(close->opcode, kClose);
    // The status code echoed, then a reason text.
    EXPECT_TRUE(close->payload.starts_with(std::string("\x03\xe8", 2))) << close->payload;
    EXPECT_GT(close->payload.size(), 2u);
    EXPECT_TRUE(client.WaitClosed());
}

// A client reads the server's close frame, with its status code, even when the server closes
// while the client is still sending: the server reads on until the client has its close frame
// and ends the connection itself.
TEST_F(ResourceServerWebSocketTest, ClientsReadTheStatusOfEveryClose) {
    // The expected statuses are 1009 for a 16 MiB message over the limit, 1007 for a close reason
    // that is not UTF-8, and an echoed 1000 for a UTF-8 reason.
    const struct {
        const char* label;
        uint8_t opcode;
        std::string payload;
        uint16_t status;
    } cases[] = {
        {"message above the limit, sent whole", kBinary, std::string(16 * 1024 * 1024, 'x'), 1009},
        {"close reason not UTF-8", kClose, std::string("\x03\xe8\xff\xfe", 4), 1007},
        {"close reason in UTF-8", kClose, std::string("\x03\xe8\xc3\xa9t\xc3\xa9", 7), 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ProtocolClient client;
        Open(client);
        ASSERT_TRUE(client.SendHello());
        ASSERT_TRUE(client.ReadServerHello());
        // This uses EXPECT, not ASSERT, because the server may close while the 16 MiB frame is
        // still being written. Its close frame must still be read.
        EXPECT_TRUE(client.SendFrame(c.opcode, true, c.payload));
        auto close = client.ReadControlFrame();
        ASSERT_TRUE(close);
        EXPECT_EQ(close->opcode, kClose);
        ASSERT_GE(close->payload.size(), 2u);
        // The status is the first two payload bytes, high byte first.
        EXPECT_EQ(
            static_cast<uint8_t>(close->payload[0]) << 8 | static_cast<uint8_t>(close->payload[1]),
            c.status);
        EXPECT_TRUE(client.WaitClosed());
    }
}

TEST_F(ResourceServerWebSocketTest, BrokenFramesAndWrongHelloClose) {
    struct Case {
        const char* label;
        std::string wire;  // sent as it is, after the handshake
        bool closeFrame;   // the server says why before it closes
    };
    // One frame is unmasked and the other is an empty text frame. Each gets a close frame before
    // the socket ends.
    const Case cases[] = {
        {"unmasked frame", std::string("\x82\x04", 2) + kHello, true},
        {"text frame", std::string("\x81\x80\0\0\0\0", 6), true},
    };
    for (const Case& c : cases) {
        ProtocolClient client;
        Open(client);
        ASSERT_TRUE(client.SendWire(c.wire));
        if (c.closeFrame) {
            auto close = client.ReadControlFrame();
            ASSERT_TRUE(close) << c.label;
            EXPECT_EQ(close->opcode, kClose) << c.label;
        }
        EXPECT_TRUE(client.WaitClosed()) << c.label;
    }
    // This message is well framed, but its first bytes are not the client hello. The server ends
    // the connection without sending a single byte, not even a close frame.
    ProtocolClient client;
    Open(client);
    ASSERT_TRUE(client.Send("nope"));
    std::string received;
    EXPECT_TRUE(client.WaitClosed(ProtocolClient::kDefaultWait, &received));
    EXPECT_EQ(received, "");
}

}  // namespace
