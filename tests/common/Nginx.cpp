/*
 * Runs a private nginx on a free loopback port for the length of a test, with its configuration,
 * logs, pid file and temporary folders all inside the object's own temporary folder. The
 * constructor calls Launch up to five times: it moves on to another attempt only when nginx
 * reports the port as already in use, and it keeps error_ when it gives up. Launch writes the
 * configuration, forks and runs nginx in the foreground as a single process, then
 * WaitUntilAccepting decides whether startup succeeded. Stop, also called by the destructor, ends
 * the child and resets pid_ so that later calls do nothing.
 */
#include "common/Nginx.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace testing_support {
namespace {

constexpr const char* kNginxProgram = "/usr/sbin/nginx";
// Another process may take the free port before nginx binds it; then nginx is started again.
constexpr int kLaunchAttempts = 5;
constexpr auto kStartDeadline = std::chrono::seconds(20);
constexpr auto kStopDeadline = std::chrono::seconds(10);
constexpr auto kPollInterval = std::chrono::milliseconds(5);

// A port that is free on 127.0.0.1 right now, or 0.
uint16_t FindFreePort() {
    // Binding to port 0 lets the system pick a free port, which getsockname reads back. Closing
    // the socket frees the port again for nginx, which is why another process can take it first.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

// Used only as a readiness probe: a successful connect is closed straight away without sending
// anything.
bool AcceptsConnections(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

// Returns an empty string when the file is missing, so a failure message can add logs that were
// never written.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Quoted for the nginx configuration.
std::string Quoted(const std::filesystem::path& path) {
    std::string quoted = "\"";
    quoted += path.string();
    quoted += '"';
    return quoted;
}

}  // namespace

Nginx::Nginx(NginxOptions options) {
    std::error_code ignored;
    std::filesystem::create_directories(root(), ignored);
    for (int attempt = 0; attempt < kLaunchAttempts; ++attempt) {
        if (Launch(options)) {
            error_.clear();
            return;
        }
        // Any other error will not change on another port, so the constructor stops and error_
        // keeps Launch's message.
        if (error_.find("Address already in use") == std::string::npos) {
            return;
        }
    }
}

Nginx::~Nginx() {
    Stop();
}

std::string Nginx::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::string Nginx::ConfigText(const NginxOptions& options) const {
    const std::filesystem::path& dir = dir_.path();
    std::ostringstream config;
    // "daemon off" and "master_process off" keep nginx as the forked child itself, so pid_ is the
    // process to signal and reap. The temp paths keep every file nginx writes inside this object's
    // folder.
    config << "daemon off;\n"
           << "master_process off;\n"
           << "pid " << Quoted(dir / "nginx.pid") << ";\n"
           << "error_log " << Quoted(errorLog()) << " warn;\n"
           << "events { worker_connections 1024; }\n"
           << "http {\n"
           << "  access_log " << Quoted(accessLog()) << ";\n"
           << "  client_body_temp_path " << Quoted(dir / "client_body") << ";\n"
           << "  proxy_temp_path " << Quoted(dir / "proxy") << ";\n"
           << "  fastcgi_temp_path " << Quoted(dir / "fastcgi") << ";\n"
           << "  uwsgi_temp_path " << Quoted(dir / "uwsgi") << ";\n"
           << "  scgi_temp_path " << Quoted(dir / "scgi") << ";\n"
           << "  default_type application/octet-stream;\n"
           << "  sendfile on;\n"
           << "  keepalive_requests 100000;\n"
           << options.httpConfig << "\n"
           << "  server {\n"
           << "    listen 127.0.0.1:" << port_ << ";\n"
           << "    root " << Quoted(root()) << ";\n";
    // Paths under /slow/ are throttled to slowBytesPerSecond; a value of zero or less adds no such
    // location.
    if (options.slowBytesPerSecond > 0) {
        config << "    location /slow/ { limit_rate " << options.slowBytesPerSecond << "; }\n";
    }
    config << options.serverConfig << "\n"
           << "  }\n"
           << "}\n";
    return config.str();
}

bool Nginx::Launch(const NginxOptions& options) {
    // A new port for every attempt, since the previous one was found taken.
    port_ = FindFreePort();
    if (port_ == 0) {
        error_ = "no free port on 127.0.0.1";
        return false;
    }
    std::error_code ignored;
    // A pid file left by an earlier attempt would make WaitUntilAccepting believe the new nginx
    // had bound its port.
    std::filesystem::remove(dir_ / "nginx.pid", ignored);
    // Cleared, so a failure message carries only this attempt's errors.
    std::filesystem::remove(errorLog(), ignored);
    std::filesystem::path configPath = dir_ / "nginx.conf";
    {
        std::ofstream config(configPath, std::ios::binary | std::ios::trunc);
        config << ConfigText(options);
        if (!config) {
            error_ = "cannot write " + configPath.string();
            return false;
        }
    }
    std::string prefix = dir_.path().string() + "/";
    std::string errorLogPath = errorLog().string();
    std::string configFile = configPath.string();
    std::string outputPath = (dir_ / "nginx.out").string();
    // Built before fork, so the child only has to call execv with strings that already exist.
    const char* argv[] = {kNginxProgram,        "-p", prefix.c_str(),     "-e",
                          errorLogPath.c_str(), "-c", configFile.c_str(), nullptr};
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child < 0) {
        error_ = "fork failed";
        return false;
    }
    if (child == 0) {
        // Never outlive the test process, even when it crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, no death signal would ever come, so the child
        // gives up here.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        // nginx's own stdout and stderr go to nginx.out, which is read into error_ when startup
        // fails.
        int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (output >= 0) {
            ::dup2(output, STDOUT_FILENO);
            ::dup2(output, STDERR_FILENO);
        }
        ::execv(kNginxProgram, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    pid_ = child;
    if (WaitUntilAccepting()) {
        return true;
    }
    // Also kills an nginx that is still running but never became reachable before the deadline.
    Stop();
    error_ = "nginx did not start: " + ReadText(dir_ / "nginx.out") + ReadText(errorLog());
    return false;
}

bool Nginx::WaitUntilAccepting() {
    // nginx writes its pid file after binding its port, so a connection after that reaches it
    // and not another process that happens to hold the port.
    auto deadline = std::chrono::steady_clock::now() + kStartDeadline;
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        // The child has already exited (for example, because nginx failed to bind) and is now
        // reaped; clearing pid_ leaves Stop nothing to signal.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // The connection alone could reach another process that happens to hold the port, so the
        // pid file must exist as well.
        if (std::filesystem::exists(dir_ / "nginx.pid") && AcceptsConnections(port_)) {
            return true;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

void Nginx::Stop() {
    if (pid_ <= 0) {
        return;
    }
    // SIGTERM is nginx's fast shutdown: it does not wait for open transfers.
    ::kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + kStopDeadline;
    int status;
    // waitpid returns 0 while the child still runs; once the child is reaped, or waitpid fails,
    // the loop ends.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // Reset on every path, so a second Stop, for example from the destructor after Launch already
    // called it, does nothing.
    pid_ = -1;
}

}  // namespace testing_support
