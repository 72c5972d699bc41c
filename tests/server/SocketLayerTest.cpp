/*
 * Checks the socket layer beneath the server: IPv4 name lookup, how send packets grow and order
 * their bytes, how a send packet pool hands out records in blocks and trims free memory, and how a
 * work socket moves bytes. A RecordingSocket sits on the accepted end of a loopback connection.
 * For each SingleRun pass it logs the bytes read into the receive buffer and the bytes handed to
 * ProcessRecvBuffer, then swaps the buffers. The fixture's peer socket sends and receives on the
 * other side. Tests drive passes by hand with SetReadable or SetWritable before SingleRun, and
 * poll with WaitUntil until the expected bytes have moved.
 */
#include <gtest/gtest.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/Waiting.h"
#include "server/ServerTestSupport.h"
#include "server/WorkSocket.h"

namespace {

using ostlib::inet::socket::CCustomWorkSocket;
using ostlib::inet::socket::CDataPacket;
using ostlib::inet::socket::CSendPacketPool;
using ostlib::inet::socket::RecvBuffer;
using server_testing::Listener;
using testing_support::WaitUntil;
namespace platform = launcher::platform;

// Dotted addresses are read as they stand and "localhost" is always the loopback address;
// other names go to the name service.
TEST(SocketResolveIpv4, ReadsDottedAddressesAndKnowsLocalhost) {
    using Address = std::array<uint8_t, 4>;
    const struct {
        const char* host;
        // Only whether the result is zero is compared, so 1 stands for any nonzero error code.
        int result;  // 0 or any error
        Address address;
    } cases[] = {
        {"127.0.0.1", 0, {127, 0, 0, 1}}, {"10.20.30.40", 0, {10, 20, 30, 40}},
        {"localhost", 0, {127, 0, 0, 1}}, {"LocalHost", 0, {127, 0, 0, 1}},
        {"no-such-host.invalid", 1, {}},
    };
    for (const auto& c : cases) {
        // Starts zeroed for each case, so one case's address cannot carry into the next; the
        // address is compared only when the lookup succeeds.
        Address address{};
        const int result = platform::SocketResolveIpv4(c.host, &address);
        EXPECT_EQ(result != 0, c.result != 0) << c.host;
        if (c.result == 0) {
            EXPECT_EQ(address, c.address) << c.host;
        }
    }
}

TEST(DataPacketTest, BlockGrowsInStepsOf256) {
    struct Case {
        std::vector<size_t> writes;
        size_t capacity;
    };
    // As the cases read, a write that does not fit adds (size / 256 + 1) × 256 bytes. For {1,
    // 256}, the first write takes 256, the second write overflows and adds 512, giving 768. For
    // {1, 255}, the second write still fits in the first 256. An empty write leaves the packet
    // with no block.
    const Case cases[] = {
        {{0}, 0},        {{1}, 256},      {{255}, 256}, {{256}, 512},
        {{1, 255}, 256}, {{1, 256}, 768}, {{300}, 512}, {{100, 100, 100}, 512},
    };
    for (const Case& c : cases) {
        CSendPacketPool pool;
        CDataPacket* packet = pool.AllocPacket();
        packet->Empty();
        std::string expected;
        for (size_t size : c.writes) {
            // Each write uses its own fill character, so bytes landing at the wrong place change
            // the compared string.
            std::string bytes = server_testing::Content(size, static_cast<char>('a' + size));
            ASSERT_TRUE(packet->Write(bytes.data(), bytes.size()));
            expected += bytes;
        }
        EXPECT_EQ(packet->Capacity(), c.capacity) << c.writes.size() << " writes";
        EXPECT_EQ(std::string(packet->memory, packet->Length()), expected);
        EXPECT_EQ(packet->position, packet->dataEnd);
    }
}

TEST(DataPacketTest, IntegersAreLittleEndian) {
    CSendPacketPool pool;
    CDataPacket* packet = pool.AllocPacket();
    packet->Empty();
    // The lowest byte comes first; -2 checks that a negative value is written in two's complement.
    ASSERT_TRUE(packet->WriteInt32(0x01020304));
    ASSERT_TRUE(packet->WriteInt32(-2));
    EXPECT_EQ(std::string(packet->memory, packet->Length()),
              std::string("\x04\x03\x02\x01\xfe\xff\xff\xff", 8));
}

TEST(SendPacketPoolTest, RecordsComeInBlocksOf64) {
    CSendPacketPool pool;
    // A new pool holds no records; the first AllocPacket takes a block of 64, hands out one and
    // leaves 63 free.
    EXPECT_EQ(pool.FreePacketCount(), 0);
    CDataPacket* first = pool.AllocPacket();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pool, &pool);
    EXPECT_EQ(pool.FreePacketCount(), 63);
    for (int i = 0; i < 63; ++i) {
        ASSERT_NE(pool.AllocPacket(), nullptr);
    }
    EXPECT_EQ(pool.FreePacketCount(), 0);
    // The 65th allocation finds the free list empty and takes a new block of 64.
    ASSERT_NE(pool.AllocPacket(), nullptr);
    EXPECT_EQ(pool.FreePacketCount(), 63);
}

TEST(SendPacketPoolTest, TrimReleasesFreeBlocksOnlyAboveTheLimit) {
    struct Case {
        int packets;
        size_t bytesEach;
        bool released;
    };
    // By the growth rule above, a 1 MiB write gets a block of 1 MiB + 256, so four of them just
    // exceed 4 MiB while three stay under. A write of 1 MiB − 256 gets exactly 1 MiB.
    const Case cases[] = {
        {3, 1024 * 1024, false},
        {4, 1024 * 1024 - 256, false},  // exactly 4 MiB of blocks
        {4, 1024 * 1024, true},
        {5, 1024 * 1024, true},
    };
    for (const Case& c : cases) {
        CSendPacketPool pool;
        std::vector<CDataPacket*> taken;
        for (int i = 0; i < c.packets; ++i) {
            CDataPacket* packet = pool.AllocPacket();
            packet->Empty();
            std::string bytes(c.bytesEach, 'x');
            ASSERT_TRUE(packet->Write(bytes.data(), bytes.size()));
            taken.push_back(packet);
        }
        // Records of the first block that were never handed out are already free; returning the
        // taken ones adds c.packets.
        int freeBefore = pool.FreePacketCount();
        for (CDataPacket* packet : taken) {
            packet->Empty();
            pool.QueuePacket(packet);  // empty: straight back to the free list
        }
        EXPECT_EQ(pool.FreePacketCount(), freeBefore + c.packets);
        pool.TrimFreePackets();
        // Above the limit the free list drops to zero, including records never used, and each
        // returned packet's memory is released; at or below the limit nothing changes.
        if (c.released) {
            EXPECT_EQ(pool.FreePacketCount(), 0) << c.packets << " x " << c.bytesEach;
            for (CDataPacket* packet : taken) {
                EXPECT_EQ(packet->memory, nullptr);
            }
            // Later packets come from a new block of records.
            ASSERT_NE(pool.AllocPacket(), nullptr);
            EXPECT_EQ(pool.FreePacketCount(), 63);
        } else {
            EXPECT_EQ(pool.FreePacketCount(), freeBefore + c.packets)
                << c.packets << " x " << c.bytesEach;
        }
    }
}

// A work socket that records what each pass finds in its buffers and consumes as told.
class RecordingSocket : public CCustomWorkSocket {
public:
    // One entry per call of ProcessRecvBuffer.
    struct Pass {
        std::string received;  // read in this pass
        std::string handed;    // given to ProcessRecvBuffer
    };

    explicit RecordingSocket(platform::SocketHandle handle) {
        AttachSocket(handle);
        SetBlockMode(false);
    }

    void ProcessRecvBuffer(RecvBuffer* buffer) override {
        // recvBuffer is what this pass read into, and buffer holds what an earlier pass read;
        // either may have no memory yet, hence the null checks.
        passes.push_back({std::string(recvBuffer->memory == nullptr ? "" : recvBuffer->memory,
                                      static_cast<size_t>(recvBuffer->length)),
                          std::string(buffer->readPos == nullptr ? "" : buffer->readPos,
                                      static_cast<size_t>(buffer->Unconsumed()))});
        // Without consuming, readPos stays put, so the same bytes are handed again next time with
        // any later bytes appended behind them.
        if (consume) {
            buffer->readPos += buffer->Unconsumed();
        }
        // Swapping lets the bytes read in this pass be handed in the next one, as
        // BytesReadInOnePassAreHandledInTheNext checks.
        SwapBuffers();
    }
    void OnDisconnected() override { ++disconnects; }

    std::vector<Pass> passes;
    // Set to false to leave handed bytes unconsumed in the buffer.
    bool consume = true;
    // Counts OnDisconnected calls; PeerCloseDisconnectsOnce expects exactly one.
    int disconnects = 0;
};

class WorkSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The peer connects to the listener's loopback port before Accept. The connection
        // completes through the listen backlog, so Accept then returns the server end for the
        // RecordingSocket.
        ASSERT_EQ(platform::SocketCreateTcp(&peer), 0);
        platform::Ipv4Address address;
        address.bytes = {127, 0, 0, 1};
        address.port = listener.port();
        ASSERT_EQ(platform::SocketConnect(peer, address), 0);
        socket = std::make_unique<RecordingSocket>(listener.Accept());
        ASSERT_TRUE(socket->IsConnected());
    }
    void TearDown() override { platform::SocketClose(peer); }

    void PeerSends(std::string_view bytes) {
        ASSERT_EQ(platform::SocketSend(peer, bytes.data(), static_cast<int>(bytes.size())),
                  static_cast<int>(bytes.size()));
    }

    // Runs passes until the socket has read count bytes in all, then one more pass.
    void RunUntilRead(size_t count) {
        // Each poll marks the socket readable so that SingleRun tries a read, then sums what all
        // passes have read so far.
        ASSERT_TRUE(WaitUntil([&] {
            socket->SetReadable();
            socket->SingleRun();
            size_t read = 0;
            for (const auto& pass : socket->passes) {
                read += pass.received.size();
            }
            return read >= count;
        }));
        // The extra pass hands the last bytes read to ProcessRecvBuffer, because bytes read in one
        // pass are handed only in the next.
        socket->SingleRun();
    }

    Listener listener;
    platform::SocketHandle peer = platform::kInvalidSocket;
    std::unique_ptr<RecordingSocket> socket;
};

TEST_F(WorkSocketTest, BytesReadInOnePassAreHandledInTheNext) {
    PeerSends("abc");
    RunUntilRead(3);
    size_t reading = 0;
    // Passes before the bytes arrived read nothing; this finds the first pass that did.
    while (socket->passes[reading].received.empty()) {
        ++reading;
    }
    EXPECT_EQ(socket->passes[reading].received, "abc");
    // The pass that reads "abc" hands nothing, because the buffer it hands was still empty.
    EXPECT_EQ(socket->passes[reading].handed, "");
    EXPECT_EQ(socket->passes[reading + 1].handed, "abc");
}

TEST_F(WorkSocketTest, UnconsumedBytesWaitWithLaterBytesBehindThem) {
    socket->consume = false;
    PeerSends("abc");
    RunUntilRead(3);
    EXPECT_EQ(socket->passes.back().handed, "abc");
    PeerSends("def");
    RunUntilRead(6);
    EXPECT_EQ(socket->passes.back().handed, "abcdef");
    socket->consume = true;
    // The first pass hands "abcdef" once more and now consumes it; the second finds nothing left.
    socket->SingleRun();
    socket->SingleRun();
    EXPECT_EQ(socket->passes.back().handed, "");
}

TEST_F(WorkSocketTest, PeerCloseDisconnectsOnce) {
    platform::SocketClose(peer);
    // Marked invalid so TearDown does not close this handle a second time.
    peer = platform::kInvalidSocket;
    // The peer's close shows up on a read attempt, so each poll marks the socket readable.
    ASSERT_TRUE(WaitUntil([&] {
        socket->SetReadable();
        socket->SingleRun();
        return !socket->IsConnected();
    }));
    // A further pass and an explicit Close must not report the disconnection again.
    socket->SingleRun();
    socket->Close();
    EXPECT_EQ(socket->disconnects, 1);
}

// Packets leave in the order they were queued, also when the socket takes a large one only in
// parts over several passes.
TEST_F(WorkSocketTest, PartlySentPacketHoldsBackLaterOnesInOrder) {
    // A small send buffer makes the socket take the large packet only in parts (set here
    // directly: the platform layer only ever asks for larger buffers).
    const int small = 4096;
#ifdef _WIN32
    ASSERT_EQ(setsockopt(static_cast<SOCKET>(socket->GetHandle()), SOL_SOCKET, SO_SNDBUF,
                         reinterpret_cast<const char*>(&small), sizeof small),
              0);
#else
    ASSERT_EQ(setsockopt(static_cast<int>(socket->GetHandle()), SOL_SOCKET, SO_SNDBUF, &small,
                         sizeof small),
              0);
#endif
    // Non-blocking, so the polling loop below can call SocketRecv without stalling when nothing
    // has arrived.
    ASSERT_EQ(platform::SocketSetNonBlocking(peer, true), 0);
    std::string large = server_testing::Content(512 * 1024, 'L');
    std::string expected;
    for (std::string_view bytes :
         {std::string_view(large), std::string_view("small one"), std::string_view("last")}) {
        CDataPacket* packet = socket->AllocPacket();
        packet->Empty();
        ASSERT_TRUE(packet->Write(bytes.data(), bytes.size()));
        socket->QueuePacket(packet);
        expected += bytes;
    }
    // One pass sends what the socket will take; with a 4096-byte buffer, a 512 KiB packet must
    // stop part way and leave the socket blocked.
    socket->SingleRun();
    ASSERT_TRUE(socket->IsSendBlocked()) << "the socket took 512 KiB at once";

    std::string received;
    char buffer[65536];
    // The peer drains while each poll marks the socket writable, so sending resumes where the
    // large packet stopped and the two small ones follow behind it.
    ASSERT_TRUE(WaitUntil([&] {
        int got = platform::SocketRecv(peer, buffer, sizeof buffer);
        if (got > 0) {
            received.append(buffer, static_cast<size_t>(got));
        }
        socket->SetWritable();
        socket->SingleRun();
        return received.size() >= expected.size();
    }));
    EXPECT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);
    // Once everything has left, the queue is empty and the blocked state is cleared.
    EXPECT_FALSE(socket->HasQueuedPackets());
    EXPECT_FALSE(socket->IsSendBlocked());
}

// Once sent, a packet keeps its block for the next answer, unless the block is larger than all
// free packets may hold (a large file's answer): that is given back at once.
TEST_F(WorkSocketTest, SentPacketGivesBackALargeBlock) {
    ASSERT_EQ(platform::SocketSetNonBlocking(peer, true), 0);
    // One packet well below kFreePacketMemoryLimit, and one a single byte above it.
    const struct {
        size_t bytes;
        bool kept;
    } cases[] = {
        {1024, true},
        {static_cast<size_t>(ostlib::inet::socket::kFreePacketMemoryLimit) + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string bytes = server_testing::Content(c.bytes, 'B');
        CDataPacket* packet = socket->AllocPacket();
        packet->Empty();
        ASSERT_TRUE(packet->Write(bytes.data(), bytes.size()));
        socket->QueuePacket(packet);
        size_t received = 0;
        char buffer[65536];
        // Waits until the peer has every byte and the queue is empty, so the packet has been fully
        // sent and dealt with.
        ASSERT_TRUE(WaitUntil([&] {
            int got = platform::SocketRecv(peer, buffer, sizeof buffer);
            received += got > 0 ? static_cast<size_t>(got) : 0;
            socket->SetWritable();
            socket->SingleRun();
            return received >= bytes.size() && !socket->HasQueuedPackets();
        }));
        // Only the packet's memory differs between the cases: kept for the small packet, released
        // for the one above the limit.
        EXPECT_EQ(packet->memory != nullptr, c.kept);
    }
}

}  // namespace
