#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/File.h"

// IPv4 TCP sockets and a readiness wait, over the operating system's socket API.
//
// Error codes are the system's own (errno here, the WinSock code on Windows); 0 means success.
namespace launcher::platform {

// An opaque operating-system socket handle.
using SocketHandle = std::intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;

// An IPv4 address and port; the port in host byte order.
struct Ipv4Address {
    std::array<uint8_t, 4> bytes{};
    uint16_t port = 0;
};

// Starts and releases the system's socket library (calls must pair up). Start answers 0 or
// the error code. On Windows the first socket made or name resolved starts WinSock for the rest
// of the process as well, so that code which never calls these works as on other systems.
int SocketLibraryStart();
void SocketLibraryStop();

// The error code of the calling thread's last failed socket call.
int SocketLastError();
// True for the code of an operation that would have to wait on a non-blocking socket.
bool SocketErrorIsWouldBlock(int code);

// Creates a TCP socket (not inherited by child processes): 0 and the handle, or the error.
int SocketCreateTcp(SocketHandle* created);
void SocketClose(SocketHandle socket);

int SocketSetNonBlocking(SocketHandle socket, bool nonBlocking);
// Ask for buffer sizes of at least this many bytes (where the system tunes its buffers
// itself, it is left to do so).
int SocketSetRecvBufferSize(SocketHandle socket, int bytes);
int SocketSetSendBufferSize(SocketHandle socket, int bytes);
// Sends small writes at once instead of holding them until earlier bytes are acknowledged.
int SocketSetNoDelay(SocketHandle socket);

// Resolves a host name or dotted address (UTF-8) to its first IPv4 address.
int SocketResolveIpv4(const std::string& host, std::array<uint8_t, 4>* address);
int SocketBind(SocketHandle socket, const Ipv4Address& address);
int SocketListen(SocketHandle socket, int backlog);
// The backlog that asks for the longest queue of waiting connections: the system cuts it to
// its own maximum.
inline constexpr int kMaxListenBacklog = 0x7fffffff;
// The address the socket is bound to.
int SocketLocalAddress(SocketHandle socket, Ipv4Address* address);
// Accepts one waiting connection (not inherited by child processes).
int SocketAccept(SocketHandle listener, SocketHandle* accepted, Ipv4Address* peer);
// Connects a blocking socket.
int SocketConnect(SocketHandle socket, const Ipv4Address& address);

// Bytes received (0 when the peer closed its side) or -1 with SocketLastError() set.
int SocketRecv(SocketHandle socket, void* buffer, int size);
// Bytes sent or -1 with SocketLastError() set. A peer that has gone never raises a signal.
// With more, the bytes may wait a moment for what the caller sends next, so that both leave in
// as few segments as possible.
int SocketSend(SocketHandle socket, const void* data, int length, bool more = false);
// Sends up to count bytes of the file from offset without copying them through the process:
// bytes sent (0 when the file ends at offset) or -1 with SocketLastError() set.
int64_t SocketSendFile(SocketHandle socket, FileHandle file, int64_t offset, int64_t count);
// Ends sending; the peer reads the end of the stream.
void SocketShutdownSend(SocketHandle socket);

// Waits for readiness of sockets and for wake-ups from other threads.
//
//   SocketWaiter waiter;                  // on the waiting thread
//   waiter.Wait(entries, count, 20);      // ready sockets, Wake() or 20 ms
//   waiter.Wake();                        // from any thread
class SocketWaiter {
public:
    struct Entry {
        SocketHandle socket = kInvalidSocket;
        bool wantRead = true;
        bool wantWrite = false;
        // Results: readable also when the peer closed or the socket failed, so that the next
        // receive reports it.
        bool readable = false;
        bool writable = false;
    };

    SocketWaiter();
    ~SocketWaiter();
    SocketWaiter(const SocketWaiter&) = delete;
    SocketWaiter& operator=(const SocketWaiter&) = delete;

    // False when the wake-up channel could not be made; Wait then only waits on sockets.
    bool IsOpen() const;

    // Makes the current or the next Wait return at once. Any thread may call it.
    void Wake();

    // Waits until a socket is ready as asked, Wake was called, or timeoutMs passed (0 does not
    // wait). Answers the number of ready entries, or -1 with SocketLastError() set.
    int Wait(Entry* entries, size_t count, int timeoutMs);

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace launcher::platform
