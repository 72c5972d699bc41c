#pragma once

#include <string>

#include "platform/Socket.h"

namespace ostlib::inet::socket {

using launcher::platform::Ipv4Address;
using launcher::platform::SocketHandle;

// Recv and Send answer this when a non-blocking socket has nothing to give or take now.
inline constexpr int kWouldBlock = -2;
// AcceptWithTimeout answers this when no connection arrived in time.
inline constexpr int kAcceptTimeout = -2;

// Creates an IPv4 TCP socket: 0 and the handle, or the system's error code.
int CreateSocket(SocketHandle* created);

// An IPv4 TCP socket. A socket that the peer closes or that fails is closed at once and calls
// Disconnected (once); the connected flag tells its owner.
class CCustomSocket {
public:
    CCustomSocket() = default;
    virtual ~CCustomSocket();
    CCustomSocket(const CCustomSocket&) = delete;
    CCustomSocket& operator=(const CCustomSocket&) = delete;

    virtual void OnConnected() {}
    virtual void OnDisconnected() {}
    virtual void OnError(int) {}
    virtual void Connected() { OnConnected(); }
    virtual void Disconnected() { OnDisconnected(); }
    // Reports the error, then closes.
    virtual void SocketError(int code);

    // Bytes received; 0 when the peer closed (the socket is closed then); kWouldBlock on a
    // non-blocking socket with nothing to read; -1 after another error (reported through
    // SocketError) or a negative result of a blocking socket.
    virtual int Recv(void* buffer, int size);
    // Sends all of data unless the socket refuses: answers the bytes sent; 0 when the peer
    // closed; on a non-blocking socket that is full, the bytes sent so far or kWouldBlock when
    // none; -1 after another error (reported through SocketError). With more, the bytes may
    // wait a moment for what is sent next (see platform::SocketSend).
    virtual int Send(const void* data, int length, bool more = false);
    // Sends up to count bytes of the file from offset, straight from the file: answers the
    // bytes sent; kWouldBlock when a non-blocking socket takes none now; 0 when the file ends
    // at offset; -1 after an error (reported through SocketError).
    virtual int64_t SendFile(launcher::platform::FileHandle file, int64_t offset, int64_t count);

    void Close();
    // 0 or the error code; the flag stays when the mode cannot be set.
    int SetBlockMode(bool blocking);
    // Takes over a handle: connected unless it is invalid, switched to the current mode.
    void AttachSocket(SocketHandle handle);
    // Binds to the first IPv4 address of host and the port. 0 or the error code.
    int BindHost(const std::wstring& host, int port);
    int Listen(int backlog);
    // Waits at most milliseconds for a connection (or a wake-up of waiter) and accepts it:
    // 0 with handle and peer, kAcceptTimeout when none came, or the error code.
    int AcceptWithTimeout(int milliseconds, launcher::platform::SocketWaiter& waiter,
                          SocketHandle* accepted, Ipv4Address* peer);
    int SetRecvBufferSize(int bytes);
    int SetSendBufferSize(int bytes);
    int SetNoDelay();

    SocketHandle GetHandle() const { return handle; }
    bool IsConnected() const { return connected; }
    const Ipv4Address& GetLocalAddress() const { return localAddress; }

protected:
    SocketHandle handle = launcher::platform::kInvalidSocket;
    Ipv4Address localAddress;
    bool blocking = true;
    bool connected = false;
};

}  // namespace ostlib::inet::socket
