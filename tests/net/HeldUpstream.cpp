/*
 * A loopback TCP server for tests that accepts one connection per Next call and reads one whole
 * HTTP request: the head up to the blank line, then as many body bytes as Content-Length gives.
 * Each accepted socket stays in held_ until Answer writes a 200 response and closes it, or until
 * DropAll or the destructor closes it unanswered. port_ stays 0 when binding or listening fails.
 */
#include "net/HeldUpstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace testing_support {
namespace {

constexpr auto kReadDeadline = std::chrono::seconds(20);

// Waits until fd is readable; false at the deadline.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd entry{fd, POLLIN, 0};
    // A deadline already passed gives a negative count and false at once; a poll timeout or error
    // also gives false.
    return left.count() >= 0 && ::poll(&entry, 1, static_cast<int>(left.count())) == 1;
}

// The value of the Content-Length header in head, 0 without one.
size_t ContentLength(const std::string& head) {
    size_t at = 0;
    while ((at = head.find("\r\n", at)) != std::string::npos) {
        // Stepping past the CRLF starts the match at a header line's first character, so the
        // request line itself is never checked; strtoul skips the spaces after the colon.
        at += 2;
        constexpr std::string_view kName = "content-length:";
        if (::strncasecmp(head.c_str() + at, kName.data(), kName.size()) == 0) {
            return std::strtoul(head.c_str() + at + kName.size(), nullptr, 10);
        }
    }
    return 0;
}

}  // namespace

std::string HeldUpstream::Request::Path() const {
    size_t start = head.find(' ');
    size_t end = head.find(' ', start + 1);
    // For "GET /a?b HTTP/1.1", start is 3 and end is 8, giving "/a?b"; with no second space, the
    // path runs to the end of head.
    return start == std::string::npos ? std::string() : head.substr(start + 1, end - start - 1);
}

bool HeldUpstream::Request::HasHeader(std::string_view name) const {
    // The leading CRLF only lets the name match at the start of a header line, never inside a
    // value or the request line.
    std::string prefix = "\r\n" + std::string(name) + ":";
    auto found = std::search(head.begin(), head.end(), prefix.begin(), prefix.end(),
                             [](char a, char b) { return ::tolower(a) == ::tolower(b); });
    return found != head.end();
}

HeldUpstream::HeldUpstream() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, so the kernel picks a free one, which getsockname then reads back.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::listen(listener_, 128) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

HeldUpstream::~HeldUpstream() {
    DropAll();
    ::close(listener_);
}

bool HeldUpstream::Next(Request* request, std::chrono::milliseconds wait) {
    if (!WaitReadable(listener_, std::chrono::steady_clock::now() + wait)) {
        return false;
    }
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Held before reading, so a failed read below still leaves the socket for DropAll to close.
    held_.push_back(fd);
    *request = Request{};
    request->fd = fd;
    std::string data;
    size_t headEnd = std::string::npos;
    size_t needed = 0;
    auto deadline = std::chrono::steady_clock::now() + kReadDeadline;
    while (headEnd == std::string::npos || data.size() < needed) {
        char buffer[4096];
        if (!WaitReadable(fd, deadline)) {
            return false;
        }
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0) {
            return false;
        }
        data.append(buffer, static_cast<size_t>(n));
        if (headEnd == std::string::npos &&
            (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
            // Head, blank line and body: with the blank line at 100 and Content-Length 5, needed
            // is 109.
            needed = headEnd + 4 + ContentLength(data.substr(0, headEnd + 2));
        }
    }
    request->head = data.substr(0, headEnd + 2);
    // Anything received past the announced length stays in body.
    request->body = data.substr(headEnd + 4);
    return true;
}

void HeldUpstream::Answer(Request& request, std::string_view body) {
    std::string response = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + std::string(body);
    size_t sent = 0;
    while (sent < response.size()) {
        ssize_t n =
            ::send(request.fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        sent += static_cast<size_t>(n);
    }
    ::close(request.fd);
    // Dropped from held_ so DropAll never closes this descriptor a second time.
    held_.erase(std::remove(held_.begin(), held_.end(), request.fd), held_.end());
    request.fd = -1;
}

void HeldUpstream::DropAll() {
    for (int fd : held_) {
        ::close(fd);
    }
    held_.clear();
}

}  // namespace testing_support
