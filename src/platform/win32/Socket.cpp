#include "platform/Socket.h"

#include "WindowsApi.h"

#include <mswsock.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

// WinSock 2.2. Sockets are kernel handles of their own kind (SOCKET); the readiness wait is
// select, whose sets on Windows are arrays of sockets of any length, and the wake-up channel
// is a UDP socket connected to itself on the loopback address: Wake sends it a datagram, which
// makes it readable.
namespace launcher::platform {
namespace {

SOCKET Native(SocketHandle socket) {
    return static_cast<SOCKET>(socket);
}

sockaddr_in ToSockaddr(const Ipv4Address& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(address.port);
    std::memcpy(&result.sin_addr, address.bytes.data(), address.bytes.size());
    return result;
}

Ipv4Address FromSockaddr(const sockaddr_in& address) {
    Ipv4Address result;
    std::memcpy(result.bytes.data(), &address.sin_addr, result.bytes.size());
    result.port = ntohs(address.sin_port);
    return result;
}

int ResultOf(int status) {
    return status == 0 ? 0 : ::WSAGetLastError();
}

// Child processes never get the program's sockets.
void NotInherited(SOCKET socket) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
}

// A set for select: the sockets' count followed by the sockets, laid out as fd_set is, for as
// many sockets as asked (fd_set itself holds FD_SETSIZE, 64).
class SocketSet {
public:
    void Clear() { sockets_.assign(kHeader, 0); }
    void Add(SOCKET socket) {
        sockets_.push_back(socket);
        Set()->fd_count = static_cast<u_int>(sockets_.size() - kHeader);
    }
    fd_set* Set() { return reinterpret_cast<fd_set*>(sockets_.data()); }
    bool Empty() const { return sockets_.size() == kHeader; }
    // Whether select left the socket in the set.
    bool Holds(SOCKET socket) const {
        const auto* set = reinterpret_cast<const fd_set*>(sockets_.data());
        return std::find(set->fd_array, set->fd_array + set->fd_count, socket) !=
               set->fd_array + set->fd_count;
    }

private:
    // fd_count takes the place of the first socket (padded to its alignment).
    static constexpr size_t kHeader = offsetof(fd_set, fd_array) / sizeof(SOCKET);
    static_assert(offsetof(fd_set, fd_array) % sizeof(SOCKET) == 0);
    std::vector<SOCKET> sockets_ = std::vector<SOCKET>(kHeader, 0);
};

// Sending to a UDP port where nothing listens makes the next receive on Windows fail with
// WSAECONNRESET; for the wake-up socket, which only sends to itself, that report is turned off.
void IgnorePortUnreachable(SOCKET socket) {
    BOOL report = FALSE;
    DWORD returned = 0;
    ::WSAIoctl(socket, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr,
               nullptr);
}

// Elsewhere sockets work without starting a library; here the first socket call starts WinSock
// for the rest of the process (the system releases it at the process's end), so that code
// which never calls SocketLibraryStart works as it does elsewhere.
void EnsureSocketLibrary() {
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

}  // namespace

int SocketLibraryStart() {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data);
}

void SocketLibraryStop() {
    ::WSACleanup();
}

int SocketLastError() {
    return ::WSAGetLastError();
}

bool SocketErrorIsWouldBlock(int code) {
    return code == WSAEWOULDBLOCK;
}

int SocketCreateTcp(SocketHandle* created) {
    EnsureSocketLibrary();
    SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET && ::WSAGetLastError() == WSAEINVAL) {
        // Systems before Windows 7 SP1 do not know the inheritance flag.
        socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_OVERLAPPED);
        if (socket != INVALID_SOCKET) {
            NotInherited(socket);
        }
    }
    if (socket == INVALID_SOCKET) {
        *created = kInvalidSocket;
        return ::WSAGetLastError();
    }
    *created = static_cast<SocketHandle>(socket);
    return 0;
}

void SocketClose(SocketHandle socket) {
    if (socket != kInvalidSocket) {
        ::closesocket(Native(socket));
    }
}

int SocketSetNonBlocking(SocketHandle socket, bool nonBlocking) {
    u_long argument = nonBlocking ? 1 : 0;
    return ResultOf(::ioctlsocket(Native(socket), FIONBIO, &argument));
}

// Windows tunes the receive window of TCP connections itself, and sizes the send buffer by the
// traffic as long as no size is set (setting SO_SNDBUF switches that off). As on other systems,
// the requested sizes are left to the system's tuning.
int SocketSetRecvBufferSize(SocketHandle /*socket*/, int /*bytes*/) {
    return 0;
}

int SocketSetSendBufferSize(SocketHandle /*socket*/, int /*bytes*/) {
    return 0;
}

int SocketSetNoDelay(SocketHandle socket) {
    BOOL on = TRUE;
    return ResultOf(::setsockopt(Native(socket), IPPROTO_TCP, TCP_NODELAY,
                                 reinterpret_cast<const char*>(&on), sizeof on));
}

int SocketResolveIpv4(const std::string& host, std::array<uint8_t, 4>* address) {
    EnsureSocketLibrary();
    // A dotted address, and "localhost", which names the loopback address whatever the name
    // service says (as RFC 6761 asks of resolvers), need no name service.
    in_addr numeric{};
    if (::_stricmp(host.c_str(), "localhost") == 0) {
        numeric.s_addr = htonl(INADDR_LOOPBACK);
    } else if (::inet_pton(AF_INET, host.c_str(), &numeric) != 1) {
        numeric.s_addr = INADDR_NONE;
    }
    if (numeric.s_addr != INADDR_NONE) {
        std::memcpy(address->data(), &numeric, address->size());
        return 0;
    }
    // Host names are UTF-8 here; the wide call takes them as they are.
    const std::wstring wideHost = win32::Utf8ToWide(host);
    ADDRINFOW hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const int status = ::GetAddrInfoW(wideHost.c_str(), nullptr, &hints, &found);
    if (status != 0 || found == nullptr) {
        return status != 0 ? status : WSAHOST_NOT_FOUND;
    }
    const auto* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::memcpy(address->data(), &first->sin_addr, address->size());
    ::FreeAddrInfoW(found);
    return 0;
}

int SocketBind(SocketHandle socket, const Ipv4Address& address) {
    // Without exclusive use, another program could bind the same address and port beside this
    // one (SO_REUSEADDR on Windows allows that) and take its connections.
    BOOL exclusive = TRUE;
    ::setsockopt(Native(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
    sockaddr_in native = ToSockaddr(address);
    return ResultOf(
        ::bind(Native(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native));
}

int SocketListen(SocketHandle socket, int backlog) {
    // SOMAXCONN asks WinSock for its largest queue; a larger number is cut to 200 otherwise.
    return ResultOf(::listen(Native(socket), backlog == kMaxListenBacklog ? SOMAXCONN : backlog));
}

int SocketLocalAddress(SocketHandle socket, Ipv4Address* address) {
    sockaddr_in native{};
    int length = sizeof native;
    if (::getsockname(Native(socket), reinterpret_cast<sockaddr*>(&native), &length) != 0) {
        return ::WSAGetLastError();
    }
    *address = FromSockaddr(native);
    return 0;
}

int SocketAccept(SocketHandle listener, SocketHandle* accepted, Ipv4Address* peer) {
    sockaddr_in native{};
    int length = sizeof native;
    SOCKET socket = ::accept(Native(listener), reinterpret_cast<sockaddr*>(&native), &length);
    if (socket == INVALID_SOCKET) {
        *accepted = kInvalidSocket;
        return ::WSAGetLastError();
    }
    NotInherited(socket);
    // An accepted socket inherits the listener's non-blocking mode; its owner sets the mode it
    // wants, as on other systems, where it starts blocking.
    u_long blocking = 0;
    ::ioctlsocket(socket, FIONBIO, &blocking);
    *accepted = static_cast<SocketHandle>(socket);
    *peer = FromSockaddr(native);
    return 0;
}

int SocketConnect(SocketHandle socket, const Ipv4Address& address) {
    sockaddr_in native = ToSockaddr(address);
    return ResultOf(
        ::connect(Native(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native));
}

int SocketRecv(SocketHandle socket, void* buffer, int size) {
    return ::recv(Native(socket), static_cast<char*>(buffer), size, 0);
}

int SocketSend(SocketHandle socket, const void* data, int length, bool /*more*/) {
    // WinSock has no way to hold bytes back for the next send; they leave at once. There is
    // no signal for a peer that has gone either: the send fails.
    return ::send(Native(socket), static_cast<const char*>(data), length, 0);
}

int64_t SocketSendFile(SocketHandle socket, FileHandle file, int64_t offset, int64_t count) {
    // TransmitFile cannot serve non-blocking sockets piece by piece (and Windows editions for
    // desktops run only two of them at a time), so the bytes go through a buffer: at most one
    // piece, read at the offset (the file's position is neither used nor kept), then as much of
    // it as the socket takes; the caller asks again from where the sent bytes end.
    constexpr int64_t kPiece = 64 * 1024;
    thread_local std::vector<char> buffer(kPiece);
    const auto wanted = static_cast<DWORD>(std::min(count, kPiece));
    if (wanted == 0) {
        return 0;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset));
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD read = 0;
    if (!::ReadFile(win32::ToHandle(file), buffer.data(), wanted, &read, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        ::WSASetLastError(static_cast<int>(::GetLastError()));
        return -1;
    }
    if (read == 0) {
        return 0;
    }
    const int sent = ::send(Native(socket), buffer.data(), static_cast<int>(read), 0);
    return sent < 0 ? -1 : sent;
}

void SocketShutdownSend(SocketHandle socket) {
    ::shutdown(Native(socket), SD_SEND);
}

struct SocketWaiter::State {
    SOCKET wake = INVALID_SOCKET;
    SocketSet read;
    SocketSet write;
    SocketSet failed;
};

SocketWaiter::SocketWaiter() : state(std::make_unique<State>()) {
    // The library must be started for the wake-up socket; this start is paired in the
    // destructor.
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return;
    }
    SOCKET wake = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (wake == INVALID_SOCKET) {
        ::WSACleanup();
        return;
    }
    // Bound to a port of its own on the loopback address and connected to it: it takes
    // datagrams from itself alone.
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof self;
    u_long nonBlocking = 1;
    if (::bind(wake, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ::getsockname(wake, reinterpret_cast<sockaddr*>(&self), &length) != 0 ||
        ::connect(wake, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0 ||
        ::ioctlsocket(wake, FIONBIO, &nonBlocking) != 0) {
        ::closesocket(wake);
        ::WSACleanup();
        return;
    }
    IgnorePortUnreachable(wake);
    state->wake = wake;
}

SocketWaiter::~SocketWaiter() {
    if (state->wake != INVALID_SOCKET) {
        ::closesocket(state->wake);
        ::WSACleanup();
    }
}

bool SocketWaiter::IsOpen() const {
    return state->wake != INVALID_SOCKET;
}

void SocketWaiter::Wake() {
    if (state->wake != INVALID_SOCKET) {
        // A full receive buffer already holds a wake-up.
        const char byte = 1;
        ::send(state->wake, &byte, 1, 0);
    }
}

int SocketWaiter::Wait(Entry* entries, size_t count, int timeoutMs) {
    State& s = *state;
    s.read.Clear();
    s.write.Clear();
    s.failed.Clear();
    for (size_t i = 0; i < count; ++i) {
        if (entries[i].wantRead) {
            s.read.Add(Native(entries[i].socket));
        }
        if (entries[i].wantWrite) {
            s.write.Add(Native(entries[i].socket));
        }
        if (entries[i].wantRead || entries[i].wantWrite) {
            // A failed connection shows here on Windows, where other systems mark it readable
            // and writable.
            s.failed.Add(Native(entries[i].socket));
        }
    }
    if (s.wake != INVALID_SOCKET) {
        s.read.Add(s.wake);
    }
    if (s.read.Empty() && s.write.Empty()) {
        // select refuses to wait on nothing; there is nothing to wait for but the time.
        if (timeoutMs != 0) {
            ::Sleep(timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
        }
        for (size_t i = 0; i < count; ++i) {
            entries[i].readable = entries[i].writable = false;
        }
        return 0;
    }
    timeval limit{};
    limit.tv_sec = timeoutMs / 1000;
    limit.tv_usec = (timeoutMs % 1000) * 1000;
    // The first argument is ignored on Windows.
    const int status =
        ::select(0, s.read.Set(), s.write.Empty() ? nullptr : s.write.Set(),
                 s.failed.Empty() ? nullptr : s.failed.Set(), timeoutMs < 0 ? nullptr : &limit);
    if (status == SOCKET_ERROR) {
        return -1;
    }
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
        const SOCKET socket = Native(entries[i].socket);
        const bool failed = status > 0 && s.failed.Holds(socket);
        entries[i].readable = entries[i].wantRead && status > 0 && (failed || s.read.Holds(socket));
        entries[i].writable =
            entries[i].wantWrite && status > 0 && (failed || s.write.Holds(socket));
        ready += entries[i].readable || entries[i].writable ? 1 : 0;
    }
    if (s.wake != INVALID_SOCKET && status > 0 && s.read.Holds(s.wake)) {
        char drained[64];
        while (::recv(s.wake, drained, sizeof drained, 0) > 0) {
        }
    }
    return ready;
}

}  // namespace launcher::platform
