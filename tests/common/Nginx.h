#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/TestFiles.h"

namespace testing_support {

struct NginxOptions {
    // When above 0, files under /slow/ are sent at this many bytes per second, which holds
    // their transfers open.
    size_t slowBytesPerSecond = 0;
    // Directives added inside the server block, e.g. extra locations.
    std::string serverConfig{};
    // Directives added inside the http block, before the server block, e.g. log formats.
    std::string httpConfig{};
};

// A real nginx serving a temporary root folder on a free 127.0.0.1 port.
//
//   Nginx nginx;
//   ASSERT_TRUE(nginx.Running()) << nginx.Error();
//   WriteFile(nginx.root() / "a.txt", "hello");
//   ... fetch nginx.Url("/a.txt") ...
//
// nginx runs as a non-daemon child in one process, with its configuration, logs, pid file and
// temporary files in its own folder, so it runs as root or not. The destructor stops it; it
// also dies with the thread that started it, should the test process crash.
class Nginx {
public:
    explicit Nginx(NginxOptions options = {});
    ~Nginx();
    Nginx(const Nginx&) = delete;
    Nginx& operator=(const Nginx&) = delete;

    // True once nginx accepts connections; otherwise Error() says why.
    bool Running() const { return pid_ > 0; }
    const std::string& Error() const { return error_; }

    uint16_t port() const { return port_; }
    // The document root; tests fill it.
    std::filesystem::path root() const { return dir_ / "root"; }
    std::filesystem::path accessLog() const { return dir_ / "access.log"; }
    std::filesystem::path errorLog() const { return dir_ / "error.log"; }

    // "http://127.0.0.1:<port>" followed by path, which starts with "/".
    std::string Url(std::string_view path) const;

    // Stops nginx and waits for it to end; Running() is false afterwards.
    void Stop();

private:
    bool Launch(const NginxOptions& options);
    std::string ConfigText(const NginxOptions& options) const;
    // Waits until nginx has bound its port and accepts connections, or has ended.
    bool WaitUntilAccepting();

    TempDir dir_;
    uint16_t port_ = 0;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace testing_support
