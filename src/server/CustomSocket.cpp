/*
 * Wraps the platform socket calls in an IPv4 TCP socket object whose state is the handle, the
 * blocking flag and the connected flag. Results map onto the header's conventions. A peer close
 * closes the socket. A non-blocking socket that cannot go on now answers kWouldBlock. Other
 * failures go to SocketError, which reports and then closes. Close alone forgets the handle and
 * calls Disconnected.
 */
#include "server/CustomSocket.h"

#include <memory>

#include "support/Strings.h"

namespace ostlib::inet::socket {

namespace platform = launcher::platform;

int CreateSocket(SocketHandle* created) {
    return platform::SocketCreateTcp(created);
}

CCustomSocket::~CCustomSocket() {
    Close();
}

// OnError runs before Close, so a handler still sees the handle and the connected flag as they
// were.
void CCustomSocket::SocketError(int code) {
    OnError(code);
    Close();
}

int CCustomSocket::Recv(void* buffer, int size) {
    int received = platform::SocketRecv(handle, buffer, size);
    // A zero result is an orderly close by the peer; closing calls Disconnected when the socket
    // was connected.
    if (received == 0) {
        Close();
        return 0;
    }
    // A blocking socket's negative result is returned as it is, without the error code being
    // looked up or the socket closed.
    if (received > 0 || blocking) {
        return received;
    }
    int code = platform::SocketLastError();
    if (platform::SocketErrorIsWouldBlock(code)) {
        return kWouldBlock;
    }
    SocketError(code);
    return -1;
}

int CCustomSocket::Send(const void* data, int length, bool more) {
    const auto* bytes = static_cast<const char*>(data);
    int total = 0;
    // Sends in a loop until all is gone. With length 100, a first send of 60 and a would-block on
    // the rest, the call answers 60 and the caller sends again from byte 60.
    while (total < length) {
        int sent = platform::SocketSend(handle, bytes + total, length - total, more);
        if (sent == 0) {
            Close();
            return 0;
        }
        if (sent < 0) {
            if (blocking) {
                // A blocking socket's failure answers the bytes sent so far, without reporting or
                // closing.
                return total;
            }
            int code = platform::SocketLastError();
            if (platform::SocketErrorIsWouldBlock(code)) {
                return total > 0 ? total : kWouldBlock;
            }
            SocketError(code);
            return -1;
        }
        total += sent;
    }
    return total;
}

int64_t CCustomSocket::SendFile(platform::FileHandle file, int64_t offset, int64_t count) {
    int64_t sent = platform::SocketSendFile(handle, file, offset, count);
    // Zero here is not a close: the header gives it as the file ending at offset.
    if (sent >= 0) {
        return sent;
    }
    int code = platform::SocketLastError();
    if (!blocking && platform::SocketErrorIsWouldBlock(code)) {
        return kWouldBlock;
    }
    SocketError(code);
    return -1;
}

void CCustomSocket::Close() {
    if (handle != platform::kInvalidSocket) {
        SocketHandle closing = handle;
        // The flag is read before the fields are cleared, since only a socket that was connected
        // gets Disconnected.
        bool wasConnected = connected;
        // Forgotten first, so that a Disconnected that closes again finds nothing to do.
        handle = platform::kInvalidSocket;
        connected = false;
        if (wasConnected) {
            Disconnected();
        }
        platform::SocketClose(closing);
    }
    // These run even when there was no handle, so every Close leaves the object unconnected and
    // back in blocking mode.
    connected = false;
    blocking = true;
}

int CCustomSocket::SetBlockMode(bool blocking) {
    if (this->blocking == blocking) {
        return 0;
    }
    // Without a handle only the flag is stored; AttachSocket applies it to the next handle.
    if (handle != platform::kInvalidSocket) {
        int code = platform::SocketSetNonBlocking(handle, !blocking);
        if (code != 0) {
            return code;
        }
    }
    this->blocking = blocking;
    return 0;
}

void CCustomSocket::AttachSocket(SocketHandle handle) {
    this->handle = handle;
    if (handle == platform::kInvalidSocket) {
        connected = false;
        return;
    }
    connected = true;
    // The new handle takes the mode the flag already holds, for example one set by
    // SetBlockMode(false) before attaching.
    platform::SocketSetNonBlocking(handle, !blocking);
}

int CCustomSocket::BindHost(const std::wstring& host, int port) {
    // The wide host name is narrowed through the string library; a failed conversion hands the
    // resolver an empty name rather than a null pointer.
    std::unique_ptr<ostlib::string::CAnsiString> ansi(
        ostlib::string::CWideString(host.c_str()).ToAnsi());
    Ipv4Address address;
    int code = platform::SocketResolveIpv4(
        ansi != nullptr && ansi->Text() != nullptr ? ansi->Text() : "", &address.bytes);
    if (code != 0) {
        return code;
    }
    address.port = static_cast<uint16_t>(port);
    code = platform::SocketBind(handle, address);
    if (code != 0) {
        return code;
    }
    // The bound address, with the port the system picked when port was 0.
    if (platform::SocketLocalAddress(handle, &localAddress) != 0) {
        // When the system cannot report the bound address, the requested one is kept, port 0
        // included.
        localAddress = address;
    }
    return 0;
}

int CCustomSocket::Listen(int backlog) {
    return platform::SocketListen(handle, backlog);
}

int CCustomSocket::AcceptWithTimeout(int milliseconds, platform::SocketWaiter& waiter,
                                     SocketHandle* accepted, Ipv4Address* peer) {
    platform::SocketWaiter::Entry listening;
    listening.socket = handle;
    int ready = waiter.Wait(&listening, 1, milliseconds);
    // A failed wait answers the system's error code, which is non-zero and so never mistaken for
    // success.
    if (ready < 0) {
        return platform::SocketLastError();
    }
    // A wait that ends with the listener not readable answers kAcceptTimeout, whether it ended at
    // the time limit or on a wake-up of waiter.
    if (!listening.readable) {
        return kAcceptTimeout;
    }
    return platform::SocketAccept(handle, accepted, peer);
}

int CCustomSocket::SetRecvBufferSize(int bytes) {
    return platform::SocketSetRecvBufferSize(handle, bytes);
}

int CCustomSocket::SetSendBufferSize(int bytes) {
    return platform::SocketSetSendBufferSize(handle, bytes);
}

int CCustomSocket::SetNoDelay() {
    return platform::SocketSetNoDelay(handle);
}

}  // namespace ostlib::inet::socket
