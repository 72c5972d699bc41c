// How long a new client waits for its hello to be answered while the resource server holds
// thousands of other connections: idle ones that said hello, silent ones that never spoke, and
// ones that sent half a hello. The server runs in a process of its own, once with the connection
// limit the system allows and once with a limit below the connections held, where every new
// connection closes the one idle longest. The peer is the same server holding nothing, measured
// in the same run. Prints p50, p99 and the slowest wait, and the ratio to the peer. It prints
// figures only; it never fails on a slow machine.
// Usage: server_crowd_bench [--held N] [--clients N] [--limit N]
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ServerProcess.h"
#include "platform/Process.h"
#include "server/ResourceServerFront.h"
#include "support/ProductConstants.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every wait of the benchmark ends after this.
constexpr auto kLongestWait = std::chrono::seconds(5);

struct Arguments {
    int held = 4000;
    int clients = 30;
    int limit = 1000;
};

bool ParseArguments(int argc, char** argv, Arguments* arguments) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return false;
        }
        std::string_view name = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (value <= 0) {
            return false;
        }
        if (name == "--held") {
            arguments->held = value;
        } else if (name == "--clients") {
            arguments->clients = value;
        } else if (name == "--limit") {
            arguments->limit = value;
        } else {
            return false;
        }
    }
    return true;
}

using bench::ServerProcess;
using bench::StopServerProcess;

// The resource server in a child process. maxConnections 0: the limit the system allows.
std::optional<ServerProcess> StartServerProcess(int maxConnections) {
    return bench::StartServerProcess([maxConnections](launcher::ResourceServerFront& front) {
        front.SetMaxConnections(maxConnections);
        const int port = front.StartServer(0);
        return port > 0 && front.StartProcessing() ? port : 0;
    });
}

// A connection to 127.0.0.1:port, or -1.
int ConnectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Closes with a reset, so that thousands of closed connections leave no port waiting.
void Abort(int fd) {
    const linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
}

bool SendAll(int fd, const void* data, size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

// Reads the server hello; false when it is not what arrives within kLongestWait.
bool ReadServerHello(int fd) {
    std::string received;
    const auto deadline = Clock::now() + kLongestWait;
    while (received.size() < launcher::kServerHello.size()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd polled{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&polled, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buffer[16];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        received.append(buffer, static_cast<size_t>(got));
    }
    return std::equal(launcher::kServerHello.begin(), launcher::kServerHello.end(),
                      reinterpret_cast<const uint8_t*>(received.data()));
}

// What the held connections do.
enum class Held { kNothing, kGreeted, kSilent, kHalfHello };

const char* HeldText(Held held) {
    switch (held) {
        case Held::kNothing:
            return "nothing held (peer)";
        case Held::kGreeted:
            return "idle after hello";
        case Held::kSilent:
            return "silent";
        case Held::kHalfHello:
            return "half a hello";
    }
    return "";
}

struct Figures {
    int opened = 0;   // held connections opened
    int greeted = 0;  // new clients answered
    double p50Ms = 0;
    double p99Ms = 0;
    double maxMs = 0;
};

double Percentile(std::vector<double> values, double share) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// Opens count connections that do as held says, then times new clients one after another from
// connecting to the server hello. Silent and half-hello connections are closed by the server
// 10 s after they came, so the clients are timed right after the held ones are opened: their
// waits include the server taking the whole crowd.
Figures Measure(int port, Held held, int count, int clients) {
    Figures figures;
    std::vector<int> crowd;
    if (held != Held::kNothing) {
        crowd.reserve(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            const int fd = ConnectTo(port);
            if (fd < 0) {
                break;
            }
            crowd.push_back(fd);
            const auto* hello = launcher::kClientHello.data();
            if (held == Held::kGreeted) {
                SendAll(fd, hello, launcher::kClientHello.size());
            } else if (held == Held::kHalfHello) {
                SendAll(fd, hello, 2);
            }
        }
        // Idle after hello: every hello answered before the clients come.
        if (held == Held::kGreeted) {
            for (int fd : crowd) {
                ReadServerHello(fd);
            }
        }
        figures.opened = static_cast<int>(crowd.size());
    }
    std::vector<double> waits;
    for (int i = 0; i < clients; ++i) {
        const auto start = Clock::now();
        const int fd = ConnectTo(port);
        const bool answered =
            fd >= 0 && SendAll(fd, launcher::kClientHello.data(), launcher::kClientHello.size()) &&
            ReadServerHello(fd);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (fd >= 0) {
            Abort(fd);
        }
        if (answered) {
            ++figures.greeted;
            waits.push_back(ms);
        }
    }
    for (int fd : crowd) {
        Abort(fd);
    }
    figures.p50Ms = Percentile(waits, 0.5);
    figures.p99Ms = Percentile(waits, 0.99);
    figures.maxMs = waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end());
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, &arguments)) {
        std::fprintf(stderr, "usage: %s [--held N] [--clients N] [--limit N]\n", argv[0]);
        return 2;
    }
    // This process holds the crowd's sockets.
    const std::optional<int64_t> handles = launcher::platform::RaiseOpenFileLimit();
    if (handles && *handles < arguments.held + 64) {
        std::fprintf(stderr, "this process may hold %lld handles only\n",
                     static_cast<long long>(*handles));
        return 1;
    }
    std::printf("%d connections held, %d new clients timed one after another (connect to hello)\n",
                arguments.held, arguments.clients);
    std::vector<std::string> targets;
    for (const int limit : {0, arguments.limit}) {
        const std::optional<ServerProcess> server = StartServerProcess(limit);
        if (!server) {
            std::fprintf(stderr, "cannot start the resource server\n");
            return 1;
        }
        if (limit == 0) {
            std::printf("\nserver with the connection limit the system allows\n");
        } else {
            std::printf("\nserver limited to %d connections: new ones close the one idle longest\n",
                        limit);
        }
        std::printf("  %-22s %7s %9s %9s %9s %9s %9s\n", "held", "opened", "answered", "p50 ms",
                    "p99 ms", "max ms", "max/peer");
        const Figures peer = Measure(server->port, Held::kNothing, 0, arguments.clients);
        double slowest = 0;
        bool allAnswered = peer.greeted == arguments.clients;
        for (const Held held : {Held::kNothing, Held::kGreeted, Held::kSilent, Held::kHalfHello}) {
            const Figures figures =
                held == Held::kNothing
                    ? peer
                    : Measure(server->port, held, arguments.held, arguments.clients);
            std::printf("  %-22s %7d %6d/%-2d %9.3f %9.3f %9.3f %8.2fx\n", HeldText(held),
                        figures.opened, figures.greeted, arguments.clients, figures.p50Ms,
                        figures.p99Ms, figures.maxMs,
                        peer.maxMs > 0 ? figures.maxMs / peer.maxMs : 0.0);
            if (held != Held::kNothing) {
                slowest = std::max(slowest, figures.maxMs);
                allAnswered = allAnswered && figures.greeted == arguments.clients &&
                              figures.opened == arguments.held;
            }
            // The server notices the crowd's resets before the next measurement.
            ::usleep(300 * 1000);
        }
        StopServerProcess(*server);
        char line[200];
        std::snprintf(line, sizeof line,
                      "%s: every new client answered%s, the slowest in %.1f ms (target within "
                      "1000 ms)",
                      limit == 0 ? "system's limit" : "small limit", allAnswered ? "" : " NOT",
                      slowest);
        targets.push_back(line);
    }
    std::printf("\ntargets:\n");
    for (const std::string& line : targets) {
        std::printf("  %s\n", line.c_str());
    }
    return 0;
}
