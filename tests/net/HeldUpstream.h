#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

// A plain TCP server on 127.0.0.1 for nginx to pass requests to (proxy_pass). Every request
// is held open until the test answers it, so a test decides when each transfer ends.
class HeldUpstream {
public:
    struct Request {
        int fd = -1;
        // Request line and header lines, as nginx sent them.
        std::string head;
        std::string body;

        // The path of the request line.
        std::string Path() const;
        // True when a header line starts with "name:" (case-insensitive).
        bool HasHeader(std::string_view name) const;
    };

    HeldUpstream();
    ~HeldUpstream();
    HeldUpstream(const HeldUpstream&) = delete;
    HeldUpstream& operator=(const HeldUpstream&) = delete;

    uint16_t port() const { return port_; }

    // Accepts the next request and reads it whole; false when none arrives within wait.
    bool Next(Request* request, std::chrono::milliseconds wait);
    // Answers with status 200 and body, and ends the connection.
    void Answer(Request& request, std::string_view body);
    // Ends every held connection without an answer.
    void DropAll();

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::vector<int> held_;
};

}  // namespace testing_support
