/*
 * Buffers one connection's traffic. Outgoing packets are heap blocks grown in 256-byte steps, each
 * optionally followed by a file part; they are taken from a per-connection pool, queued, and sent
 * in order by SendQueuedPackets, which returns them to the free list once the whole queue has
 * gone. Incoming bytes pass through a pair of receive buffers: ReadSocket appends to the receive
 * buffer, the handler consumes the processing buffer, and SwapBuffers moves what arrived into it.
 * SingleRun drives one pass in the order read, handle, OnRun, send, then the staged close. One
 * lock guards the queue and its byte count, another the free list.
 */
#include "server/WorkSocket.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "support/Clock.h"

namespace ostlib::inet::socket {
namespace {

using sync::lock::ScopedLock;

constexpr size_t kPacketGranule = 256;
// The receive buffer grows by this much whenever less than this is free, which leaves room for a
// full chunk and its terminating 0.
constexpr int kRecvGrowth = 8192;
constexpr int kRecvChunk = 4096;

}  // namespace

bool CDataPacket::Resize(size_t bytes) {
    if (bytes > std::numeric_limits<size_t>::max() - kPacketGranule) {
        return false;
    }
    // Rounds up past bytes to a multiple of 256, always leaving at least one spare byte: 300 gives
    // 512, and 256 gives 512 too.
    size_t allocated = (bytes + kPacketGranule) & ~(kPacketGranule - 1);
    auto* block = static_cast<char*>(std::malloc(allocated));
    if (block == nullptr) {
        return false;
    }
    // Offsets are taken before the old block is freed, so position and dataEnd can be rebuilt in
    // the new one.
    size_t written = Length();
    size_t positionOffset = static_cast<size_t>(position - memory);
    if (memory != nullptr) {
        // Only bytes already written are copied, never more than the new block holds.
        std::memcpy(block, memory, std::min(allocated, written));
        std::free(memory);
    }
    memory = block;
    memoryEnd = block + allocated;
    position = block + positionOffset;
    dataEnd = block + written;
    return true;
}

bool CDataPacket::Reserve(size_t bytes) {
    // Room is measured behind position, not behind dataEnd, since writes go at position.
    if (static_cast<size_t>(memoryEnd - position) >= bytes) {
        return true;
    }
    size_t capacity = Capacity();
    // Grows to the whole capacity plus bytes; the check keeps that sum from wrapping.
    return bytes <= std::numeric_limits<size_t>::max() - capacity && Resize(capacity + bytes);
}

bool CDataPacket::Write(const void* data, size_t length) {
    if (!Reserve(length)) {
        return false;
    }
    if (length > 0) {
        std::memcpy(position, data, length);
    }
    Advance(length);
    return true;
}

bool CDataPacket::WriteInt32(int32_t value) {
    // Bytes go lowest first: 0x01020304 is written as 04 03 02 01.
    auto bits = static_cast<uint32_t>(value);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
        static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
    return Write(bytes, sizeof bytes);
}

void CDataPacket::Advance(size_t bytes) {
    position += bytes;
    // dataEnd only moves forward, so rewriting earlier bytes after moving position back does not
    // cut off what follows.
    dataEnd = std::max(dataEnd, position);
}

void CDataPacket::AttachFile(std::shared_ptr<const launcher::platform::UniqueFile> attached,
                             int64_t offset, int64_t length) {
    file = std::move(attached);
    fileOffset = offset;
    fileRemaining = length;
}

void CDataPacket::DropFile() {
    file.reset();
    fileOffset = fileRemaining = 0;
}

bool RecvBuffer::Grow(int newCapacity) {
    // readPos is kept as an offset because realloc may move the block.
    auto offset = readPos - memory;
    // realloc keeps the bytes; on failure the old block and the buffer stay unchanged.
    auto* block = static_cast<char*>(std::realloc(memory, static_cast<size_t>(newCapacity)));
    if (block == nullptr) {
        return false;
    }
    memory = block;
    readPos = block + offset;
    capacity = newCapacity;
    return true;
}

void RecvBuffer::Release() {
    std::free(memory);
    memory = readPos = nullptr;
    length = 0;
    capacity = 0;
}

CSendPacketPool::CSendPacketPool() : sendQueue(&sendLock), freeList(&freeLock) {}

// Frees the block and file of every record made, queued or free alike; the records themselves go
// with recordBlocks.
CSendPacketPool::~CSendPacketPool() {
    for (auto& block : recordBlocks) {
        for (int i = 0; i < kPacketBlockRecords; ++i) {
            block[i].DropFile();
            std::free(block[i].memory);
        }
    }
}

CDataPacket* CSendPacketPool::AllocPacket() {
    ScopedLock scope(freeLock);
    // An empty free list gets a fresh block of kPacketBlockRecords records, each tied to this
    // pool; recordBlocks owns them and only their pointers circulate.
    if (freeList.Count() == 0) {
        std::unique_ptr<CDataPacket[]> block(new (std::nothrow) CDataPacket[kPacketBlockRecords]());
        if (block == nullptr) {
            return nullptr;
        }
        CDataPacket* records[kPacketBlockRecords];
        for (int i = 0; i < kPacketBlockRecords; ++i) {
            block[i].pool = this;
            records[i] = &block[i];
        }
        // If the pointers cannot be listed, the new records are destroyed with block and nothing
        // is handed out.
        if (!freeList.AddArray(records, kPacketBlockRecords)) {
            return nullptr;
        }
        recordBlocks.push_back(std::move(block));
    }
    // Taken from the end, so the packet most recently given back is reused first.
    CDataPacket* packet = freeList[freeList.Count() - 1];
    freeList.RemoveAt(freeList.Count() - 1);
    return packet;
}

void CSendPacketPool::QueuePacket(CDataPacket* packet) {
    // Only a packet whose block holds bytes is queued, with its position rewound to the start,
    // where sending begins.
    if (packet->dataEnd != packet->memory) {
        packet->position = packet->memory;
        ScopedLock scope(sendLock);
        if (sendQueue.Add(packet)) {
            // The count includes the file part, so IsInputPaused sees large file answers.
            queuedBytes += packet->WireLength();
            return;
        }
        // A packet the queue would not take is emptied and freed like an unused one.
        packet->Empty();
    }
    packet->DropFile();
    ScopedLock scope(freeLock);
    freeList.Add(packet);
}

// sendIndex keeps the place across calls: a packet the socket took only part of stays at its
// index, its position marking how far it went, and the next call resumes there.
int64_t CSendPacketPool::SendQueuedPackets(CCustomSocket& socket) {
    sendQueue.Flush();
    int64_t total = 0;
    while (sendIndex < sendQueue.Count()) {
        CDataPacket* packet = sendQueue[sendIndex];
        auto pending = packet->dataEnd - packet->position;
        while (pending > 0) {
            // Send takes an int, so a block over INT_MAX bytes goes in several pieces.
            int piece = static_cast<int>(
                std::min<decltype(pending)>(pending, std::numeric_limits<int>::max()));
            // A file part follows at once: the head waits for it to share its segments.
            int sent = socket.Send(packet->position, piece, packet->fileRemaining > 0);
            // Nothing taken, or an error, ends the call; the packet stays where it was.
            if (sent <= 0) {
                return total;
            }
            TakeSent(sent);
            total += sent;
            packet->position += sent;
            pending -= sent;
            // A short send means the socket is full; the rest waits for the next call.
            if (sent < piece) {
                return total;
            }
        }
        // The file part goes only after every byte of the block has gone.
        while (packet->fileRemaining > 0) {
            int64_t sent =
                socket.SendFile(packet->file->Get(), packet->fileOffset, packet->fileRemaining);
            if (sent == 0) {
                // The file was cut short behind the answer's back: the peer would take what
                // follows as the rest of this answer, so the connection goes.
                socket.Close();
            }
            if (sent <= 0) {
                return total;
            }
            TakeSent(static_cast<size_t>(sent));
            total += sent;
            packet->fileOffset += sent;
            packet->fileRemaining -= sent;
        }
        // A finished packet is marked empty but stays in the queue until all of it is sent.
        packet->DropFile();
        packet->dataEnd = packet->memory;
        ++sendIndex;
    }
    // Reached only once every queued packet is sent: the round restarts and all its packets return
    // to the free list at once.
    sendIndex = 0;
    {
        ScopedLock scope(freeLock);
        for (int i = 0; i < sendQueue.Count(); ++i) {
            // A block larger than free packets may hold in all (a large file's answer) is
            // given back at once.
            CDataPacket* packet = sendQueue[i];
            // A packet grown to 5 MiB exceeds the 4 MiB limit and loses its block; its record is
            // reused without one.
            if (static_cast<int64_t>(packet->Capacity()) > kFreePacketMemoryLimit) {
                std::free(packet->memory);
                packet->memory = packet->memoryEnd = packet->position = packet->dataEnd = nullptr;
            }
        }
        freeList.AddArray(sendQueue.Data(), sendQueue.Count());
    }
    sendQueue.Clear();
    return total;
}

void CSendPacketPool::TrimFreePackets() {
    ScopedLock scope(freeLock);
    // Sum of the blocks held by free packets; records without a block count zero.
    int64_t held = 0;
    for (int i = 0; i < freeList.Count(); ++i) {
        held += static_cast<int64_t>(freeList[i]->Capacity());
    }
    if (held <= kFreePacketMemoryLimit) {
        return;
    }
    // Past the limit, the blocks of all free packets are released, not just the excess: twenty
    // free packets of 256 KiB hold 5 MiB and all twenty lose their blocks.
    for (int i = freeList.Count() - 1; i >= 0; --i) {
        CDataPacket* packet = freeList[i];
        if (packet->memory != nullptr && packet->pool != nullptr) {
            std::free(packet->memory);
            packet->memory = packet->memoryEnd = packet->position = packet->dataEnd = nullptr;
        }
    }
    freeList.Empty();
}

void CSendPacketPool::ReleasePackets() {
    // Queued packets are copied out under the send lock and moved to the free list under the free
    // lock, so this method does not hold both at once.
    std::vector<CDataPacket*> dropped;
    {
        ScopedLock scope(sendLock);
        sendQueue.Flush();
        dropped.assign(sendQueue.Data(), sendQueue.Data() + sendQueue.Count());
        sendQueue.Clear();
        sendIndex = 0;
        // The counters go back to zero, so the connection reads as having nothing to send.
        queuedBytes = 0;
    }
    ScopedLock scope(freeLock);
    for (CDataPacket* packet : dropped) {
        packet->DropFile();
        freeList.Add(packet);
    }
    // Every free packet, including those just dropped, loses its block; packets being filled are
    // in neither list and keep theirs.
    for (int i = 0; i < freeList.Count(); ++i) {
        CDataPacket* packet = freeList[i];
        std::free(packet->memory);
        packet->memory = packet->memoryEnd = packet->position = packet->dataEnd = nullptr;
    }
}

void CSendPacketPool::TakeSent(size_t bytes) {
    // Under the send lock, since QueuePacket adds to the same count.
    ScopedLock scope(sendLock);
    queuedBytes -= bytes;
}

bool CSendPacketPool::HasQueuedPackets() {
    ScopedLock scope(sendLock);
    // Counts packets left in the current round and those the queue's pending list still holds.
    return sendIndex < sendQueue.Count() || sendQueue.Pending().Count() > 0;
}

size_t CSendPacketPool::QueuedBytes() {
    ScopedLock scope(sendLock);
    return queuedBytes;
}

CCustomWorkSocket::CCustomWorkSocket() = default;

CCustomWorkSocket::~CCustomWorkSocket() {
    // Each buffer's block is freed directly.
    for (RecvBuffer& buffer : buffers) {
        std::free(buffer.memory);
    }
}

void CCustomWorkSocket::Disconnected() {
    // OnDisconnected runs before the buffers are released, so it still sees any received bytes.
    OnDisconnected();
    recvBuffer->Release();
    procBuffer->Release();
    ReleasePackets();
}

void CCustomWorkSocket::ProcessRecvBuffer(RecvBuffer* buffer) {
    // The base handler drops all received bytes unhandled.
    buffer->Discard();
}

void CCustomWorkSocket::SingleRun() {
    // ReadSocket or the held-input check below sets this again, so WantsPass reflects only this
    // pass.
    freshInput = false;
    // While the queue is over its limit, input is neither read nor handled; inputHeld marks that
    // it must be picked up once the queue drains.
    if (connected && IsInputPaused()) {
        inputHeld = true;
    } else if (connected) {
        const bool wasHeld = inputHeld;
        inputHeld = false;
        // Once held input reaches kMaxHeldInputBytes, further bytes stay in the socket.
        if (readable && HeldInputBytes() < kMaxHeldInputBytes) {
            ReadSocket();
        }
        // ReadSocket may have closed the connection for lack of memory, so this is checked again
        // before handling.
        if (connected) {
            ProcessRecvBuffer(procBuffer);
        }
        // Input read before the pause and swapped in just now wants a pass of its own.
        freshInput = freshInput || (wasHeld && procBuffer->Unconsumed() > 0);
    }
    OnRun();
    if (connected && sendEnabled && !sendBlocked) {
        if (SendQueuedPackets(*this) > 0) {
            // Only bytes that went out count as activity for the close linger.
            lastActivity = GetTick64();
        }
        // Anything still queued after sending means the socket took no more; sending stops until
        // SetWritable clears this.
        sendBlocked = connected && HasQueuedPackets();
    }
    // A closing connection waits for the queue to drain, shuts its sending side in one pass and
    // closes in a later one.
    if (connected && closing && !HasQueuedPackets()) {
        const uint64_t now = GetTick64();
        if (!sendShut) {
            launcher::platform::SocketShutdownSend(GetHandle());
            sendShut = true;
            sendShutSince = now;
        } else {
            // Quiet counts from the later of the shutdown and the last bytes read or sent: shut at
            // 10000 ms with last bytes read at 11500 ms, it closes at 13500 ms, and no later than
            // 40000 ms whatever the peer sends. A clock that went back also closes.
            const uint64_t quietSince = std::max(sendShutSince, lastActivity);
            if (now < quietSince || now - quietSince >= kCloseLingerMs ||
                now - sendShutSince >= kMostCloseLingerMs) {
                Close();
            }
        }
    }
}

bool CCustomWorkSocket::WantsPass() {
    // Also wants a pass when held input can go on because the queue has dropped under its limit.
    return connected &&
           (freshInput || (!sendBlocked && HasQueuedPackets()) || (inputHeld && !IsInputPaused()));
}

bool CCustomWorkSocket::WantsRead() {
    // Matches the checks SingleRun makes before reading.
    return !IsInputPaused() && HeldInputBytes() < kMaxHeldInputBytes;
}

size_t CCustomWorkSocket::HeldInputBytes() const {
    // Both halves count: unconsumed processing bytes and bytes read but not yet swapped in.
    return static_cast<size_t>(procBuffer->Unconsumed()) +
           static_cast<size_t>(recvBuffer->Unconsumed());
}

int CCustomWorkSocket::ReadSocket() {
    // Every read of this call records the tick taken at its start as the last activity.
    uint64_t t0 = GetTick64();
    int readThisPass = 0;
    for (;;) {
        // Keeps at least kRecvGrowth bytes free before each read, so a 4096-byte chunk and the
        // terminating 0 always fit: an empty buffer grows to 8192 at once.
        if (recvBuffer->capacity - recvBuffer->length < kRecvGrowth &&
            !recvBuffer->Grow(recvBuffer->capacity + kRecvGrowth)) {
            // Without memory the connection is closed and -1 returned.
            Close();
            return -1;
        }
        int received = Recv(recvBuffer->memory + recvBuffer->length, kRecvChunk);
        // Zero or an error marks the socket not readable; the value goes to the caller.
        if (received <= 0) {
            readable = false;
            return received;
        }
        recvBuffer->length += received;
        recvBuffer->memory[recvBuffer->length] = 0;
        lastActivity = t0;
        freshInput = true;
        readThisPass += received;
        if (received < kRecvChunk) {
            // Less than asked for: the socket had no more. The wait reports what comes next,
            // so no further call is spent to hear that nothing is left.
            readable = false;
            return received;
        }
        // 64 full chunks of 4096 bytes reach kMaxReadPerPass.
        if (readThisPass >= kMaxReadPerPass) {
            // The rest waits in the socket for the next pass.
            return received;
        }
    }
}

void CCustomWorkSocket::SwapBuffers() {
    RecvBuffer* proc = procBuffer;
    RecvBuffer* recv = recvBuffer;
    // With the processing buffer fully consumed, the two buffers trade places: the received bytes
    // are handled without a copy, and the old processing block becomes the empty receive buffer.
    if (proc->Unconsumed() <= 0) {
        recvBuffer = proc;
        procBuffer = recv;
        proc->readPos = proc->memory;
        recv->readPos = recv->memory;
        recvBuffer->length = 0;
        return;
    }
    // Nothing new arrived, so the unconsumed bytes stay where they are.
    if (recv->length <= 0) {
        return;
    }
    int rest = proc->Unconsumed();
    // Unconsumed bytes move to the front so the new ones can follow them.
    std::memmove(proc->memory, proc->readPos, static_cast<size_t>(rest));
    proc->length = rest;
    proc->readPos = proc->memory;
    proc->memory[rest] = 0;
    // Grows when the bytes and their terminating 0 would not fit, by at least kRecvGrowth: 100
    // unconsumed, 5000 received and capacity 4096 grow by 8192 to 12288.
    if (proc->capacity <= proc->length + recv->length &&
        !proc->Grow(proc->capacity + std::max(recv->length + 1, kRecvGrowth))) {
        Close();
        return;
    }
    std::memcpy(proc->memory + proc->length, recv->memory, static_cast<size_t>(recv->length));
    proc->length += recv->length;
    proc->memory[proc->length] = 0;
    // The receive buffer keeps its block and starts empty.
    recv->Discard();
}

}  // namespace ostlib::inet::socket
