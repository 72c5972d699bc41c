// One connection of the resource server driven pass by pass over a real loopback socket: the
// framing, the hellos, the policy answer and the answers from the cache.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "protocol-client/ProtocolClient.h"
#include "server/ServerTestSupport.h"
#include "server/SessionServer.h"
#include "support/ProductConstants.h"
#include "support/Unicode.h"

namespace {

using launcher::CSessionClient;
using launcher::ProtocolClient;
using server_testing::Content;
using server_testing::Listener;
using server_testing::PublishedChecksum;
using server_testing::Scrambled;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;
namespace platform = launcher::platform;

// The four-byte client and server hellos as strings, used to build inputs and compare answers.
const std::string kHello(reinterpret_cast<const char*>(launcher::kClientHello.data()), 4);
const std::string kServerHello(reinterpret_cast<const char*>(launcher::kServerHello.data()), 4);

// A connection that counts the bytes it has received.
class CountingClient : public CSessionClient {
public:
    // Wraps the server side of an already accepted socket and counts what its reads return, so the
    // fixture can tell when everything sent has arrived.
    CountingClient(platform::SocketHandle handle, const platform::Ipv4Address& peer)
        : CSessionClient(handle, &peer, nullptr, 1) {
        // Non-blocking mode lets a pass with no pending bytes return instead of stalling the test
        // thread.
        SetBlockMode(false);
    }

    int Recv(void* buffer, int size) override {
        int got = CSessionClient::Recv(buffer, size);
        // Only positive results are counted, so zero and error returns leave received unchanged.
        received += got > 0 ? static_cast<size_t>(got) : 0;
        return got;
    }

    size_t received = 0;
};

class SessionConnectionTest : public server_testing::DictionaryFixture {
protected:
    void SetUp() override {
        DictionaryFixture::SetUp();
        Reconnect();
    }

    // A new connection, as the server makes it.
    void Reconnect() {
        // The test's client connects and the listener accepts, so the connection sits on a real
        // loopback socket. sent restarts at zero because the new connection's received does too.
        ASSERT_TRUE(client.Connect(listener.port()));
        platform::Ipv4Address peer;
        connection = std::make_unique<CountingClient>(listener.Accept(&peer), peer);
        ASSERT_TRUE(connection->IsConnected());
        ASSERT_TRUE(connection->SetLocalDir(cache.path()));
        sent = 0;
    }

    // Sends bytes and runs the connection's passes until it has read them, handled them and
    // sent its answers.
    void Exchange(std::string_view bytes) {
        ASSERT_TRUE(client.Send(bytes));
        sent += bytes.size();
        // Passes repeat until received reaches sent, or until the connection has closed, which
        // covers inputs that make it hang up early.
        ASSERT_TRUE(WaitUntil([&] {
            connection->SetReadable();
            connection->SingleRun();
            return connection->received >= sent || !connection->IsConnected();
        })) << "the connection did not receive what was sent";
        // After every byte has been read, one more readable pass and one plain pass let the
        // connection handle the bytes and write the answers it queued.
        connection->SetReadable();
        connection->SingleRun();
        connection->SingleRun();
    }

    void Greet() {
        Exchange(kHello);
        ASSERT_TRUE(client.ReadServerHello());
    }

    // Places a resource in the cache as the server stores it, and in the dictionary.
    void Cache(const std::string& name, const std::string& content) {
        WriteFile(cache.path() / name, Scrambled(content));
        Publish(name, PublishedChecksum(name, content));
    }

    // The three parameters and the text come from the tag: tag 3 gives 3, 4, 5 and "text 3".
    std::string GetFile(int32_t tag, std::string_view name) {
        return ProtocolClient::GetFilePacket(tag, tag + 1, tag + 2, "text " + std::to_string(tag),
                                             name);
    }

    Listener listener;
    ProtocolClient client;
    std::unique_ptr<CountingClient> connection;
    TempDir cache;
    size_t sent = 0;
};

// A first chunk of exactly 23 bytes gets the policy answer whatever it holds, even when it begins
// with a valid hello. Afterwards the connection is still ungreeted and able to greet.
TEST_F(SessionConnectionTest, FirstChunkOf23BytesGetsThePolicyAndStaysUnframed) {
    const std::string firstChunks[] = {
        std::string("<policy-file-request/>\0", 23),
        std::string(23, 'x'),
        kHello + std::string(19, '\xff'),
    };
    for (const std::string& chunk : firstChunks) {
        Reconnect();
        Exchange(chunk);
        std::string answer;
        ASSERT_TRUE(client.ReadExact(111, &answer));
        // 0x6c is 108, the policy text length, low byte first. Then come the text and a NUL, so 2
        // + 108 + 1 = 111 bytes.
        EXPECT_EQ(answer, std::string("\x6c\x00", 2) + std::string(launcher::kPolicyText) +
                              std::string(1, '\0'));
        EXPECT_EQ(client.ReadAvailable(), "");
        EXPECT_FALSE(connection->IsHelloReceived());
        // The connection may still greet.
        Greet();
        EXPECT_TRUE(connection->IsHelloReceived());
    }
}

// The hello and two requests arrive in one read. The server hello and both answers must come back,
// in request order.
TEST_F(SessionConnectionTest, HelloWithPacketsBehindItInOneChunk) {
    Cache("a.txt", "first file");
    Cache("b.dat", Content(3000));
    Exchange(kHello + GetFile(1, "a.txt") + GetFile(2, "b.dat"));
    ASSERT_TRUE(client.ReadServerHello());
    auto first = client.ReadFileAnswer();
    auto second = client.ReadFileAnswer();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->param1, 1);
    EXPECT_EQ(first->content, "first file");
    EXPECT_EQ(second->param1, 2);
    EXPECT_TRUE(second->content == Content(3000));
}

TEST_F(SessionConnectionTest, WrongHelloClosesWithoutAnswer) {
    // A wrong hello, a hello with its last byte changed, an HTTP-like request and 24 bytes (one
    // more than the policy size) all close the connection with nothing sent.
    const std::string firstChunks[] = {
        std::string("\0\0\0\0", 4),
        kHello.substr(0, 3) + "x",
        "GEX / HTTP/1.1\r\n\r\n",
        std::string(24, 'x'),
    };
    for (const std::string& chunk : firstChunks) {
        Reconnect();
        Exchange(chunk);
        EXPECT_FALSE(connection->IsConnected());
        std::string received;
        EXPECT_TRUE(client.WaitClosed(ProtocolClient::kDefaultWait, &received));
        EXPECT_EQ(received, "");
    }
}

TEST_F(SessionConnectionTest, BytesBeforeAPacketAreSkipped) {
    // These are the bytes that open every packet. Pieces of them appear in the garbage below, so a
    // partial header must not be taken for the start of a packet.
    const std::string header("\xff\xcc\xee\xcc", 4);
    const std::string garbage[] = {
        "x",
        "12345",
        std::string(1000, 'g'),
        header.substr(0, 3),
        header.substr(1) + "zz",
        "\xff\xcc\xee",
    };
    Cache("a.txt", "content");
    Greet();
    int32_t tag = 0;
    for (const std::string& bytes : garbage) {
        Exchange(bytes + GetFile(++tag, "a.txt"));
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer) << bytes.size() << " bytes before the packet";
        EXPECT_EQ(answer->param1, tag);
    }
}

// Without a header in sight all but the last three bytes are dropped: they may begin one.
TEST_F(SessionConnectionTest, HeaderSplitBehindGarbageIsFoundInTheNextPass) {
    Cache("a.txt", "content");
    Greet();
    std::string packet = GetFile(7, "a.txt");
    // Fifty junk bytes and the first three packet bytes give no answer yet. The three kept bytes
    // must join the next chunk to form the header.
    Exchange(std::string(50, 'g') + packet.substr(0, 3));
    EXPECT_EQ(client.ReadAvailable(), "");
    Exchange(packet.substr(3));
    auto answer = client.ReadFileAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->param1, 7);
}

TEST_F(SessionConnectionTest, PacketSplitAcrossPassesIsHandledOnce) {
    Cache("a.txt", "content");
    Greet();
    std::string packet = GetFile(3, "a.txt");
    // The splits fall inside the header (1), after it (4), after the four length bytes (8), after
    // the command byte (9) and one byte before the end.
    for (size_t split : {size_t{1}, size_t{4}, size_t{8}, size_t{9}, packet.size() - 1}) {
        Exchange(packet.substr(0, split));
        EXPECT_EQ(client.ReadAvailable(), "") << "answered before the packet was complete";
        Exchange(packet.substr(split));
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer) << split;
        EXPECT_EQ(answer->content, "content");
        // A pass with no new input must not answer the finished packet a second time.
        connection->SingleRun();
        EXPECT_EQ(client.ReadAvailable(), "") << "answered twice";
    }
}

// Packets that carry nothing to do are dropped, and the next packet is still handled.
TEST_F(SessionConnectionTest, EmptyAndUnknownPacketsAreDropped) {
    Cache("a.txt", "content");
    Greet();
    const std::string dropped[] = {
        ProtocolClient::Packet(2, ""),               // GetFile reading zeros and no name
        ProtocolClient::Packet(1, ""),               // SetAddresses without texts
        ProtocolClient::Packet(9, "whatever"),       // unknown command
        std::string("\xff\xcc\xee\xcc\0\0\0\0", 8),  // length 0
    };
    int32_t tag = 100;
    for (const std::string& packet : dropped) {
        Exchange(packet + GetFile(++tag, "a.txt"));
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->param1, tag);
        EXPECT_EQ(client.ReadAvailable(), "");
    }
}

TEST_F(SessionConnectionTest, LengthAboveOneMebibyteCloses) {
    struct Case {
        uint32_t length;
        bool closes;
    };
    // Exactly 1 MiB is accepted. One byte more closes the connection, and so does 0xffffffff,
    // which is sent as the int32 -1.
    const Case cases[] = {{1024 * 1024, false}, {1024 * 1024 + 1, true}, {0xffffffffu, true}};
    for (const Case& c : cases) {
        Reconnect();
        Greet();
        std::string head("\xff\xcc\xee\xcc", 4);
        head += ProtocolClient::Int32(static_cast<int32_t>(c.length));
        // Only 100 payload bytes follow, so a close must come from the length field alone, not
        // from waiting for the body.
        Exchange(head + "\x02" + std::string(100, 'p'));
        EXPECT_EQ(connection->IsConnected(), !c.closes) << c.length;
    }
}

TEST_F(SessionConnectionTest, CachedFileIsAnsweredWithItsHeadUnscrambled) {
    Greet();
    int32_t tag = 0;
    // The sizes run from an empty file past 65535, with several on either side of a power of two.
    // The parameters -5 and 0x7fffffff must come back unchanged.
    for (size_t size : {0, 1, 3, 4, 255, 256, 257, 1024, 1025, 70000}) {
        std::string name = "res/file" + std::to_string(size) + ".dat";
        std::string content = Content(size, static_cast<char>(size));
        std::filesystem::create_directories(cache.path() / "res");
        Cache(name, content);
        Exchange(ProtocolClient::GetFilePacket(++tag, -5, 0x7fffffff, "my text", name));
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer) << size;
        EXPECT_EQ(answer->param1, tag);
        EXPECT_EQ(answer->param2, -5);
        EXPECT_EQ(answer->param3, 0x7fffffff);
        EXPECT_EQ(answer->text, "my text");
        EXPECT_FALSE(answer->failed);
        EXPECT_EQ(answer->size, static_cast<int32_t>(size));
        EXPECT_TRUE(answer->content == content) << size;
    }
}

// Requests that the cache cannot answer, here without a content server to ask, get no answer:
// the answer to the next request comes first.
TEST_F(SessionConnectionTest, RequestsTheCacheCannotAnswerGetNoAnswer) {
    struct Case {
        const char* label;
        std::string name;
        std::optional<std::string> onDisk;
        std::optional<std::string> published;  // content the dictionary's checksum belongs to
    };
    // Each case breaks one condition for serving from disk: a missing file, a stale checksum, a
    // .swf stored unscrambled, a name with no record, or a four-byte .bin whose record belongs to
    // five bytes.
    const Case cases[] = {
        {"missing file", "gone.txt", std::nullopt, "x"},
        {"stale file", "stale.txt", Scrambled("old content"), "new content"},
        {"listed type stored unscrambled", "plain.swf", Content(300), Content(300)},
        {"not in the dictionary", "extra.txt", Scrambled("some bytes"), std::nullopt},
        {"size type of another size", "sized.bin", Scrambled("four"), "five!"},
    };
    Cache("sentinel.txt", "sentinel");
    Greet();
    for (const Case& c : cases) {
        if (c.onDisk) {
            WriteFile(cache.path() / c.name, *c.onDisk);
        }
        if (c.published) {
            Publish(c.name, PublishedChecksum(c.name, *c.published));
        }
        // The failing request goes first and the sentinel second. Reading tag 2 as the first
        // answer shows that the first request produced nothing.
        Exchange(GetFile(1, c.name) + GetFile(2, "sentinel.txt"));
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer) << c.label;
        EXPECT_EQ(answer->param1, 2) << c.label;
    }
}

// With no dictionary record, a file is served only when its expected checksum would be zero: empty
// content, whether .txt or .bin, or a name without a dot.
TEST_F(SessionConnectionTest, NameMissingFromTheDictionaryIsServedOnlyWithChecksumZero) {
    struct Case {
        std::string name;
        std::string content;
        bool served;
    };
    const Case cases[] = {
        {"empty.txt", "", true},       // CRC-32 of nothing
        {"empty.bin", "", true},       // size 0
        {"noextension", "abc", true},  // no "." at all: always 0
        {"full.txt", "abc", false},   {"full.bin", "abc", false},
    };
    Cache("sentinel.txt", "sentinel");
    Greet();
    for (const Case& c : cases) {
        WriteFile(cache.path() / c.name, Scrambled(c.content));
        Exchange(GetFile(1, c.name) + GetFile(2, "sentinel.txt"));
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer) << c.name;
        // A served case answers tag 1 and then tag 2. Otherwise tag 2 is the only answer.
        EXPECT_EQ(answer->param1, c.served ? 1 : 2) << c.name;
        if (c.served) {
            EXPECT_EQ(answer->content, c.content);
            EXPECT_EQ(client.ReadFileAnswer()->param1, 2);
        }
    }
}

// The type of a resource, and so its checksum, follows from its name as the publisher saw it,
// not from the folders the cache lives in.
TEST_F(SessionConnectionTest, ChecksumTypeComesFromTheNameNotTheCacheFolder) {
    // Both the cache folder and a subfolder contain dots. The checksum published from the bare
    // request name must still match what the server computes.
    std::filesystem::path dotted = cache.path() / "game.v2";
    std::filesystem::create_directories(dotted / "maps.v1");
    ASSERT_TRUE(connection->SetLocalDir(dotted));
    Greet();
    int32_t tag = 0;
    for (std::string name : {"readme", "maps.v1/town", "maps.v1/town.dat"}) {
        std::string content = Content(500, 'q');
        WriteFile(dotted / name, Scrambled(content));
        Publish(name, PublishedChecksum(name, content));
        Exchange(GetFile(++tag, name));
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->param1, tag);
        EXPECT_TRUE(answer->content == content) << name;
    }
}

TEST_F(SessionConnectionTest, NamesLeadingOutsideTheCacheAreIgnored) {
    // A file beside the cache that a bad name could reach.
    WriteFile(cache.path() / "inner" / "secret.txt", Scrambled("secret"));
    Publish("secret.txt", PublishedChecksum("secret.txt", "secret"));
    // The cache is inner/cache, so secret.txt lies one ".." above it.
    std::filesystem::path inner = cache.path() / "inner" / "cache";
    std::filesystem::create_directories(inner);
    ASSERT_TRUE(connection->SetLocalDir(inner));
    WriteFile(inner / "sentinel.txt", Scrambled("sentinel"));
    Publish("sentinel.txt", PublishedChecksum("sentinel.txt", "sentinel"));
    // Records exist for the escaping names, so only the path checks, not a missing record, can
    // stop them.
    for (const char* name : {"../secret.txt", "a/../../secret.txt", ".."}) {
        Publish(name, PublishedChecksum(name, "secret"));
    }
    // Each name must be skipped, including those that would reach the sentinel itself. The
    // embedded-NUL name is 12 + 1 + 4 = 17 bytes.
    const std::string names[] = {
        "../secret.txt",
        "a/../../secret.txt",
        "..",
        (cache.path() / "inner" / "secret.txt").string(),
        "/sentinel.txt",
        "\\sentinel.txt",
        "sub\\..\\..\\secret.txt",
        "c:sentinel.txt",
        std::string("sentinel.txt\0.txt", 17),
        "",
        std::string(128, 'n'),
    };
    Greet();
    for (const std::string& name : names) {
        Exchange(GetFile(1, name) + GetFile(2, "sentinel.txt"));
        auto answer = client.ReadFileAnswer();
        ASSERT_TRUE(answer) << name;
        EXPECT_EQ(answer->param1, 2) << name;
        EXPECT_EQ(answer->content, "sentinel");
    }
}

// A local path longer than 259 UTF-16 units is refused, never cut to a shorter one.
TEST_F(SessionConnectionTest, OverlongLocalPathIsRefused) {
    std::filesystem::path deep = cache.path();
    // The path grows in 20-character segments until it reaches at least 200 UTF-16 units.
    while (launcher::Utf16Units(deep) < 200) {
        deep /= std::string(20, 'd');
    }
    std::filesystem::create_directories(deep);
    ASSERT_TRUE(connection->SetLocalDir(deep));
    // room is what is left of 259 units after the cache path and one separator. A 205-unit path
    // gives room 53, so fits totals 205 + 1 + 53 = 259 units and tooLong 260.
    size_t room = 259 - launcher::Utf16Units(deep) - 1;
    std::string fits = std::string(room - 4, 'f') + ".txt";
    std::string tooLong = std::string(room - 3, 'f') + ".txt";
    for (const std::string& name : {fits, tooLong}) {
        WriteFile(deep / name, Scrambled("x"));
        Publish(name, PublishedChecksum(name, "x"));
    }
    Greet();
    // The too-long request goes first. Tag 2 arriving first shows it was refused rather than
    // served through a shortened path.
    Exchange(GetFile(1, tooLong) + GetFile(2, fits));
    auto answer = client.ReadFileAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->param1, 2);
}

}  // namespace
