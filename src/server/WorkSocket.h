#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/File.h"
#include "server/CustomSocket.h"
#include "support/Lists.h"
#include "support/Lock.h"

namespace ostlib::inet::socket {

class CSendPacketPool;

// Free packets of one connection may keep this many bytes of blocks; TrimFreePackets releases
// them beyond it.
inline constexpr int64_t kFreePacketMemoryLimit = 4 * 1024 * 1024;
// Packet records are made this many at a time.
inline constexpr int kPacketBlockRecords = 64;

// One outgoing packet: a heap block that grows in steps of 256 bytes as it is written.
// Integers are written little-endian. A file's bytes may follow the block's on the wire: they
// are sent straight from the file, which the packet lets go once they are sent or dropped.
struct CDataPacket {
    char* memory = nullptr;
    char* memoryEnd = nullptr;
    // Write position while the packet is filled; send position while it is queued.
    char* position = nullptr;
    // One past the last byte written.
    char* dataEnd = nullptr;
    CSendPacketPool* pool = nullptr;
    // The file part: bytes from fileOffset on, fileRemaining of them still to send.
    // Shared with the server's open files; sent by offset, so its position is never used.
    std::shared_ptr<const launcher::platform::UniqueFile> file;
    int64_t fileOffset = 0;
    int64_t fileRemaining = 0;

    size_t Capacity() const { return static_cast<size_t>(memoryEnd - memory); }
    size_t Length() const { return static_cast<size_t>(dataEnd - memory); }
    // Bytes the packet puts on the wire: the block's, then the file's.
    size_t WireLength() const { return Length() + static_cast<size_t>(fileRemaining); }

    // Sends length bytes of the file from offset after the block's bytes.
    void AttachFile(std::shared_ptr<const launcher::platform::UniqueFile> attached, int64_t offset,
                    int64_t length);
    // Lets the file part go, if any; the packet carries only its block's bytes.
    void DropFile();

    // Position and data end back to the start; the block stays for reuse.
    void Empty() { position = dataEnd = memory; }
    // Makes room for bytes more bytes behind position; false when no memory could be had.
    bool Reserve(size_t bytes);
    // Appends at position; false (nothing written) when no memory could be had.
    bool Write(const void* data, size_t length);
    bool WriteByte(uint8_t value) { return Write(&value, 1); }
    bool WriteInt32(int32_t value);
    // Marks bytes that the caller placed at position (after Reserve) as written.
    void Advance(size_t bytes);

private:
    bool Resize(size_t bytes);
};

// The receive buffer pair: bytes held from readPos to memory + length; the byte behind them is
// always 0.
struct RecvBuffer {
    char* memory = nullptr;
    char* readPos = nullptr;
    int length = 0;
    int capacity = 0;

    // Bytes not yet consumed.
    int Unconsumed() const { return memory == nullptr ? 0 : length - int(readPos - memory); }
    void Discard() {
        length = 0;
        readPos = memory;
    }
    // Resizes the block to capacity bytes, keeping the read offset; false without memory.
    bool Grow(int newCapacity);
    // Frees the block; the buffer is empty and grows again when used.
    void Release();
};

// The send queue and the free packets of one connection.
class CSendPacketPool {
public:
    CSendPacketPool();
    virtual ~CSendPacketPool();
    CSendPacketPool(const CSendPacketPool&) = delete;
    CSendPacketPool& operator=(const CSendPacketPool&) = delete;

    // A packet to fill; it may still hold a block and old bytes (Empty it first). Null when no
    // memory could be had.
    CDataPacket* AllocPacket();
    // Queues a packet that holds bytes; an empty one goes straight back to the free list.
    void QueuePacket(CDataPacket* packet);
    // Sends queued packets in order until the socket takes no more; answers the bytes sent.
    int64_t SendQueuedPackets(CCustomSocket& socket);
    // Releases the blocks of the free packets when they hold more than the limit.
    void TrimFreePackets();
    // Drops every queued packet and releases the blocks of all free packets (a closed
    // connection sends nothing more). A packet being filled keeps its block.
    void ReleasePackets();

    // True while queued packets wait to be sent.
    bool HasQueuedPackets();
    // Bytes of queued packets not yet sent.
    size_t QueuedBytes();
    int FreePacketCount() const { return freeList.Count(); }

private:
    // Counts bytes as sent.
    void TakeSent(size_t bytes);

    sync::lock::CCSLock sendLock;
    sync::lock::CCSLock freeLock;
    int sendIndex = 0;
    // Guarded by the send lock.
    size_t queuedBytes = 0;
    container::CQueueList<CDataPacket*> sendQueue;
    container::CLockList<CDataPacket*> freeList;
    // Every record block made for this pool; records live as long as the pool.
    std::vector<std::unique_ptr<CDataPacket[]>> recordBlocks;
};

// A connection that works in passes: read what has arrived, handle it, send what is queued.
// Bytes read in one pass are handled in the next (the receive buffer pair).
class CCustomWorkSocket : public CCustomSocket, public CSendPacketPool {
public:
    // A pass reads at most this much, so that one peer cannot make it buffer without end.
    static constexpr int kMaxReadPerPass = 256 * 1024;
    // While more than this waits to be sent, the connection takes no more requests: its input
    // stays unhandled (and then unread, in the socket) until its peer has read enough. A slow
    // peer loses nothing; a peer that never reads cannot make answers pile up.
    static constexpr size_t kMaxQueuedBytes = 1024 * 1024;
    // Received bytes held unhandled beyond this are left in the socket.
    static constexpr size_t kMaxHeldInputBytes = 2 * 1024 * 1024;

    CCustomWorkSocket();
    ~CCustomWorkSocket() override;

    // Gives back the connection's buffers and packets: a lost connection may stay listed for a
    // while, but holds no memory for its traffic.
    void Disconnected() override;

    // Handles the bytes of the processing buffer; the base discards them.
    virtual void ProcessRecvBuffer(RecvBuffer* buffer);
    // Called once per pass.
    virtual void OnRun() {}
    // One pass: read, handle, run, send.
    virtual void SingleRun();

    // Readiness as the last wait saw it. A socket is read only while it may be readable and
    // written only while it is not known to be full.
    void SetReadable() { readable = true; }
    void SetWritable() { sendBlocked = false; }
    bool IsSendBlocked() const { return sendBlocked; }
    // True when the next pass has work at once: bytes read in this pass wait to be handled, or
    // queued packets can be sent.
    bool WantsPass();
    // True when the connection takes input now (the wait need not watch it otherwise).
    bool WantsRead();

    // True while the queued answers are over kMaxQueuedBytes.
    bool IsInputPaused() { return QueuedBytes() > kMaxQueuedBytes; }

    // A connection that is closing reads and drops what its peer still sends, waiting for the
    // peer to close, until the peer has been quiet this long, and at most kMostCloseLingerMs
    // after its last bytes went out.
    static constexpr uint64_t kCloseLingerMs = 2000;
    static constexpr uint64_t kMostCloseLingerMs = 30000;

    // Closes the connection once everything queued has been sent; input is ignored meanwhile.
    // The sending side is shut first and what the peer still sends is read and dropped until
    // the peer closes (see kCloseLingerMs): closing with unread bytes would reset the
    // connection, and the peer could lose the last answer (a refusal, a close frame) with it.
    void CloseWhenSent() { closing = true; }
    bool IsClosing() const { return closing; }

protected:
    // Reads everything that has arrived into the receive buffer.
    int ReadSocket();
    // Called by ProcessRecvBuffer when it has consumed what it can.
    void SwapBuffers();
    // Called by ProcessRecvBuffer when it leaves input unhandled because the connection is
    // paused: the input is handled once the queue has drained.
    void HoldInput() { inputHeld = true; }
    // Received bytes that wait to be handled.
    virtual size_t HeldInputBytes() const;

    uint64_t lastActivity = 0;
    uint64_t connectTime = 0;
    RecvBuffer buffers[2];
    RecvBuffer* recvBuffer = &buffers[0];
    RecvBuffer* procBuffer = &buffers[1];
    bool sendEnabled = true;

private:
    bool readable = true;
    bool sendBlocked = false;
    // Bytes were read in this pass.
    bool freshInput = false;
    // Input waits for the queue to drain.
    bool inputHeld = false;
    bool closing = false;
    // The sending side is shut, since that tick.
    bool sendShut = false;
    uint64_t sendShutSince = 0;
};

}  // namespace ostlib::inet::socket
