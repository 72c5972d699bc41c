/*
 * Wraps the Linux socket calls behind the platform socket interface. Each function takes a
 * SocketHandle that holds the file descriptor itself. Most functions return 0 or the errno value.
 * SocketRecv, SocketSend and SocketSendFile instead return the system call's count or -1, leaving
 * the cause in errno for SocketLastError. The blocking calls accept, recv, send, sendfile and poll
 * are repeated when a signal interrupts them. SocketWaiter polls a caller's sockets together with
 * the read end of a pipe, so a Wake from another thread ends a Wait early; its pollfd vector lives
 * in State and is reused by each Wait.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace launcher::platform {
namespace {

// Turns the handle back into the descriptor that SocketCreateTcp or SocketAccept stored in it.
int Fd(SocketHandle socket) {
    return static_cast<int>(socket);
}

sockaddr_in ToSockaddr(const Ipv4Address& address) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(address.port);
    std::memcpy(&result.sin_addr, address.bytes.data(), address.bytes.size());
    return result;
}

// The inverse of ToSockaddr: the bytes are copied unchanged and the port comes back in host order.
Ipv4Address FromSockaddr(const sockaddr_in& address) {
    Ipv4Address result;
    std::memcpy(result.bytes.data(), &address.sin_addr, result.bytes.size());
    result.port = ntohs(address.sin_port);
    return result;
}

// Maps the 0 / -1 convention of most POSIX calls to this interface's 0-or-error-code; it must run
// right after the call, before anything else can overwrite errno.
int ResultOf(int status) {
    return status == 0 ? 0 : errno;
}

// setsockopt takes the option by address, so the int is passed as a pointer with its size; for
// example TCP_NODELAY with 1 turns Nagle's algorithm off.
int SetIntOption(SocketHandle socket, int level, int option, int value) {
    return ResultOf(::setsockopt(Fd(socket), level, option, &value, sizeof value));
}

}  // namespace

// POSIX sockets need no library start-up, so this succeeds at once and SocketLibraryStop has
// nothing to undo.
int SocketLibraryStart() {
    return 0;
}

void SocketLibraryStop() {}

// Meaningful only right after a call that returned -1 (SocketRecv, SocketSend, SocketSendFile),
// before another call changes errno.
int SocketLastError() {
    return errno;
}

// EAGAIN and EWOULDBLOCK may or may not be the same value, so both are tested; true means the
// non-blocking socket should be tried again once Wait reports it ready.
bool SocketErrorIsWouldBlock(int code) {
    return code == EAGAIN || code == EWOULDBLOCK;
}

// SOCK_CLOEXEC keeps the descriptor out of programs started with exec. On failure *created becomes
// kInvalidSocket, for which SocketClose does nothing.
int SocketCreateTcp(SocketHandle* created) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        *created = kInvalidSocket;
        return errno;
    }
    *created = fd;
    return 0;
}

void SocketClose(SocketHandle socket) {
    if (socket != kInvalidSocket) {
        ::close(Fd(socket));
    }
}

// Reads the current flags first so that only O_NONBLOCK changes. For example, O_RDWR asked for
// true becomes O_RDWR|O_NONBLOCK, and asked for false goes back to O_RDWR.
int SocketSetNonBlocking(SocketHandle socket, bool nonBlocking) {
    int flags = ::fcntl(Fd(socket), F_GETFL);
    if (flags < 0) {
        return errno;
    }
    flags = nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return ResultOf(::fcntl(Fd(socket), F_SETFL, flags));
}

// The kernel sizes TCP buffers itself and grows them with the traffic, from a start below the
// sizes asked for here. Fixing a size would switch that off, and on loopback an answer larger
// than the send buffer would then wait for the peer's delayed acknowledgement (about 40 ms per
// answer). So the requested sizes are left to the kernel's tuning.
int SocketSetRecvBufferSize(SocketHandle /*socket*/, int /*bytes*/) {
    return 0;
}

// Leaves the socket untouched and reports success, for the reason given above
// SocketSetRecvBufferSize.
int SocketSetSendBufferSize(SocketHandle /*socket*/, int /*bytes*/) {
    return 0;
}

int SocketSetNoDelay(SocketHandle socket) {
    return SetIntOption(socket, IPPROTO_TCP, TCP_NODELAY, 1);
}

int SocketResolveIpv4(const std::string& host, std::array<uint8_t, 4>* address) {
    // A dotted address, and "localhost", which names the loopback address whatever the name
    // service says (as RFC 6761 asks of resolvers), need no name service and none of its files.
    in_addr numeric{};
    if (::strcasecmp(host.c_str(), "localhost") == 0) {
        numeric.s_addr = htonl(INADDR_LOOPBACK);
    } else if (::inet_pton(AF_INET, host.c_str(), &numeric) != 1) {
        numeric.s_addr = INADDR_NONE;
    }
    if (numeric.s_addr != INADDR_NONE) {
        std::memcpy(address->data(), &numeric, address->size());
        return 0;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (status != 0 || found == nullptr) {
        return status == EAI_SYSTEM ? errno : EADDRNOTAVAIL;
    }
    // With ai_family AF_INET, each result is a sockaddr_in, so the first can be read through that
    // type; its bytes are copied before freeaddrinfo releases the list.
    const auto* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    std::memcpy(address->data(), &first->sin_addr, address->size());
    ::freeaddrinfo(found);
    return 0;
}

int SocketBind(SocketHandle socket, const Ipv4Address& address) {
    sockaddr_in native = ToSockaddr(address);
    return ResultOf(::bind(Fd(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native));
}

int SocketListen(SocketHandle socket, int backlog) {
    return ResultOf(::listen(Fd(socket), backlog));
}

// Gives the port the kernel chose after a bind to port 0, in host order.
int SocketLocalAddress(SocketHandle socket, Ipv4Address* address) {
    sockaddr_in native{};
    socklen_t length = sizeof native;
    if (::getsockname(Fd(socket), reinterpret_cast<sockaddr*>(&native), &length) != 0) {
        return errno;
    }
    *address = FromSockaddr(native);
    return 0;
}

// accept4 sets close-on-exec in the same step as accepting. On any failure other than EINTR,
// *accepted is kInvalidSocket and *peer is left as it was.
int SocketAccept(SocketHandle listener, SocketHandle* accepted, Ipv4Address* peer) {
    sockaddr_in native{};
    socklen_t length = sizeof native;
    int fd;
    do {
        fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&native), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        *accepted = kInvalidSocket;
        return errno;
    }
    *accepted = fd;
    *peer = FromSockaddr(native);
    return 0;
}

// On a non-blocking socket this returns EINPROGRESS while the connection completes; the socket
// becomes writable once it has.
int SocketConnect(SocketHandle socket, const Ipv4Address& address) {
    sockaddr_in native = ToSockaddr(address);
    return ResultOf(
        ::connect(Fd(socket), reinterpret_cast<const sockaddr*>(&native), sizeof native));
}

// Returns the byte count, 0 once the peer has shut down its sending side, or -1 with errno set.
int SocketRecv(SocketHandle socket, void* buffer, int size) {
    ssize_t received;
    do {
        received = ::recv(Fd(socket), buffer, static_cast<size_t>(size), 0);
    } while (received < 0 && errno == EINTR);
    return static_cast<int>(received);
}

// MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE. MSG_MORE
// lets the kernel hold back a partial segment until more data follows, for example a header sent
// with more set and its body right after.
int SocketSend(SocketHandle socket, const void* data, int length, bool more) {
    const int flags = MSG_NOSIGNAL | (more ? MSG_MORE : 0);
    ssize_t sent;
    do {
        sent = ::send(Fd(socket), data, static_cast<size_t>(length), flags);
    } while (sent < 0 && errno == EINTR);
    return static_cast<int>(sent);
}

// Only the local position advances, not the file's own offset, so the caller passes the next
// offset on each call. A request for 3 GiB sends at most 0x7ffff000 bytes here and returns how
// many went, or -1.
int64_t SocketSendFile(SocketHandle socket, FileHandle file, int64_t offset, int64_t count) {
    // One call moves at most about 2 GiB; the caller sends the rest in further calls.
    constexpr int64_t kMostPerCall = 0x7ffff000;
    off_t position = static_cast<off_t>(offset);
    ssize_t sent;
    do {
        sent = ::sendfile(Fd(socket), static_cast<int>(file), &position,
                          static_cast<size_t>(std::min(count, kMostPerCall)));
    } while (sent < 0 && errno == EINTR);
    return sent;
}

// Ends only the sending side: the peer reads end of stream while this side can still receive.
void SocketShutdownSend(SocketHandle socket) {
    ::shutdown(Fd(socket), SHUT_WR);
}

// The wake-up channel is a non-blocking pipe: Wake writes a byte, Wait drains them.
struct SocketWaiter::State {
    // Both ends stay -1 when the pipe could not be made; IsOpen, Wake, Wait and the destructor
    // test this.
    int wakeRead = -1;
    int wakeWrite = -1;
    // Holds the caller's entries in their order with the wake pipe last, and is reused by each
    // Wait to save allocations.
    std::vector<pollfd> polled;
};

SocketWaiter::SocketWaiter() : state(std::make_unique<State>()) {
    int ends[2];
    // If pipe2 fails, Wake does nothing and Wait polls only the sockets.
    if (::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
        state->wakeRead = ends[0];
        state->wakeWrite = ends[1];
    }
}

SocketWaiter::~SocketWaiter() {
    if (state->wakeRead >= 0) {
        ::close(state->wakeRead);
        ::close(state->wakeWrite);
    }
}

bool SocketWaiter::IsOpen() const {
    return state->wakeRead >= 0;
}

void SocketWaiter::Wake() {
    if (state->wakeWrite >= 0) {
        char byte = 1;
        // A full pipe already holds a wake-up.
        [[maybe_unused]] ssize_t written = ::write(state->wakeWrite, &byte, 1);
    }
}

// Returns the number of entries found readable or writable, 0 on a timeout, or -1 if poll fails; a
// wake-up alone returns 0 after draining the pipe. POLLHUP and POLLERR count as readable, so the
// next recv sees the closed or failed socket. POLLERR also counts as writable. Each flag is set
// only where the entry asked for it.
int SocketWaiter::Wait(Entry* entries, size_t count, int timeoutMs) {
    std::vector<pollfd>& polled = state->polled;
    polled.clear();
    for (size_t i = 0; i < count; ++i) {
        short events = static_cast<short>((entries[i].wantRead ? POLLIN : 0) |
                                          (entries[i].wantWrite ? POLLOUT : 0));
        polled.push_back({Fd(entries[i].socket), events, 0});
    }
    if (state->wakeRead >= 0) {
        polled.push_back({state->wakeRead, POLLIN, 0});
    }
    int status;
    do {
        status = ::poll(polled.data(), polled.size(), timeoutMs);
    } while (status < 0 && errno == EINTR);
    if (status < 0) {
        return -1;
    }
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
        short got = polled[i].revents;
        entries[i].readable = (got & (POLLIN | POLLHUP | POLLERR)) != 0 && entries[i].wantRead;
        entries[i].writable = (got & (POLLOUT | POLLERR)) != 0 && entries[i].wantWrite;
        ready += entries[i].readable || entries[i].writable ? 1 : 0;
    }
    // The pipe is the last pollfd because it was pushed last. Reading until the non-blocking pipe
    // is empty turns any number of Wake calls into one wake-up.
    if (state->wakeRead >= 0 && (polled.back().revents & POLLIN) != 0) {
        char drained[64];
        while (::read(state->wakeRead, drained, sizeof drained) > 0) {
        }
    }
    return ready;
}

}  // namespace launcher::platform
