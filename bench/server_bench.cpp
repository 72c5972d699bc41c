// Requests cached files of 4 KiB and 64 KiB from the resource server and the same files over
// HTTP keep-alive from a local nginx (one worker process; the resource server runs in a process
// of its own too), with K = 1 and K = 16 connections, in the same run, in alternating slices.
// Every connection has its own thread and one request in flight; each request is timed. Prints
// requests/s, MB/s, p50 and p99 latency of both and the ratios. It prints figures only; it never
// fails on a slow machine. Usage: server_bench [--seconds N] [--placement any|same|split]
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ServerProcess.h"
#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "platform/Socket.h"
#include "protocol-client/ProtocolClient.h"
#include "server/ResourceServerFront.h"
#include "support/ProductConstants.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"

namespace {

namespace platform = launcher::platform;
using launcher::ProtocolClient;
using Clock = std::chrono::steady_clock;

constexpr int kConnectionCounts[] = {1, 16};
constexpr auto kWarmUp = std::chrono::milliseconds(300);
// Each peer's measuring time is cut into this many slices, alternating with the other's.
constexpr int kSlices = 10;

// A resource both peers serve: its name and its plain bytes.
struct Resource {
    std::string name;
    std::string content;
};

// What one run of K connections measured.
struct Figures {
    double requestsPerSecond = 0;
    double megabytesPerSecond = 0;
    double p50Ms = 0;
    double p99Ms = 0;
    size_t failures = 0;
};

std::string MakeContent(size_t size, char seed) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>(seed + i * 7 + i / 251);
    }
    return content;
}

// A blocking connection over the platform's sockets: bytes out, bytes in as they come. Both
// peers' clients are built on it, so that each request costs the client the same.
class BlockingConnection {
public:
    explicit BlockingConnection(uint16_t port) : port_(port) {}
    ~BlockingConnection() { Close(); }
    BlockingConnection(const BlockingConnection&) = delete;
    BlockingConnection& operator=(const BlockingConnection&) = delete;

protected:
    bool Connect() {
        Close();
        platform::Ipv4Address address;
        address.bytes = {127, 0, 0, 1};
        address.port = port_;
        return platform::SocketCreateTcp(&socket_) == 0 &&
               platform::SocketSetNoDelay(socket_) == 0 &&
               platform::SocketConnect(socket_, address) == 0;
    }

    bool SendAll(std::string_view bytes) {
        while (!bytes.empty()) {
            int sent = platform::SocketSend(socket_, bytes.data(), static_cast<int>(bytes.size()));
            if (sent <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<size_t>(sent));
        }
        return true;
    }

    // Receives until at least count bytes are held.
    bool ReceiveUntil(size_t count) {
        while (received_.size() < count) {
            char buffer[64 * 1024];
            int got = platform::SocketRecv(socket_, buffer, sizeof(buffer));
            if (got <= 0) {
                return false;
            }
            received_.append(buffer, static_cast<size_t>(got));
        }
        return true;
    }

    void Close() {
        if (socket_ != platform::kInvalidSocket) {
            platform::SocketClose(socket_);
            socket_ = platform::kInvalidSocket;
        }
        received_.clear();
    }

    std::string received_;

private:
    uint16_t port_;
    platform::SocketHandle socket_ = platform::kInvalidSocket;
};

std::string_view Bytes(const std::array<uint8_t, 4>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

uint32_t LittleEndian32(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 4; i-- > 0;) {
        value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    }
    return value;
}

// A greeted connection to the resource server asking for files with GetFile, one at a time.
class ServerConnection : public BlockingConnection {
public:
    using BlockingConnection::BlockingConnection;

    bool Open() {
        if (!Connect() || !SendAll(Bytes(launcher::kClientHello)) || !ReceiveUntil(4)) {
            return false;
        }
        bool greeted = std::string_view(received_).substr(0, 4) == Bytes(launcher::kServerHello);
        received_.erase(0, 4);
        return greeted;
    }

    // The answer: head (8), command (1), three numbers (12), the text "b" (2 + 1 + 1), the
    // failure byte (1), the size (4), the content.
    bool Fetch(const Resource& resource) {
        ++tag_;
        if (!SendAll(ProtocolClient::GetFilePacket(tag_, 0, 0, "b", resource.name))) {
            return false;
        }
        constexpr size_t kContentAt = 8 + 1 + 12 + 4 + 1 + 4;
        if (!ReceiveUntil(8)) {
            return false;
        }
        size_t total = 8 + static_cast<size_t>(LittleEndian32(received_, 4));
        if (total < kContentAt || !ReceiveUntil(total)) {
            return false;
        }
        std::string_view answer(received_.data(), total);
        bool whole = LittleEndian32(answer, 9) == static_cast<uint32_t>(tag_) &&
                     answer[kContentAt - 5] == 0 &&
                     LittleEndian32(answer, kContentAt - 4) == resource.content.size() &&
                     answer.substr(kContentAt) == resource.content;
        received_.erase(0, total);
        return whole;
    }

private:
    int32_t tag_ = 0;
};

// A minimal HTTP/1.1 keep-alive client: one GET at a time, bodies by Content-Length.
class HttpConnection : public BlockingConnection {
public:
    using BlockingConnection::BlockingConnection;

    bool Open() { return Connect(); }

    bool Fetch(const Resource& resource) {
        std::string request = "GET /" + resource.name + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (!SendAll(request)) {
            return false;
        }
        size_t headEnd;
        while ((headEnd = received_.find("\r\n\r\n")) == received_.npos) {
            if (!ReceiveUntil(received_.size() + 1)) {
                return false;
            }
        }
        std::string head = received_.substr(0, headEnd + 2);
        for (char& c : head) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        size_t lengthAt = head.find("\r\ncontent-length:");
        if (head.rfind("http/1.1 200 ", 0) != 0 || lengthAt == head.npos) {
            return false;
        }
        size_t bodyLength = std::strtoul(head.c_str() + lengthAt + 17, nullptr, 10);
        size_t bodyStart = headEnd + 4;
        if (!ReceiveUntil(bodyStart + bodyLength)) {
            return false;
        }
        bool whole = std::string_view(received_).substr(bodyStart, bodyLength) == resource.content;
        received_.erase(0, bodyStart + bodyLength);
        // The server ends the connection after a set number of requests; open the next one.
        bool reopen = head.find("\r\nconnection: close\r\n") != head.npos;
        return whole && (!reopen || Open());
    }
};

double Percentile(const std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) {
        return 0;
    }
    size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[index];
}

// What one slice of K connections did: its requests' latencies and how long it ran.
struct Slice {
    std::vector<double> latencies;
    double seconds = 0;
    size_t failures = 0;
};

// Opens K connections, then lets each thread request the resource back to back until the
// duration is over, timing each request.
template <typename Connection>
Slice MeasureSlice(uint16_t port, int connections, const Resource& resource,
                   std::chrono::milliseconds duration) {
    Slice slice;
    std::vector<std::unique_ptr<Connection>> opened;
    for (int i = 0; i < connections; ++i) {
        opened.push_back(std::make_unique<Connection>(port));
        slice.failures += opened.back()->Open() ? 0 : 1;
    }
    std::vector<std::vector<double>> latencies(static_cast<size_t>(connections));
    std::vector<size_t> failed(static_cast<size_t>(connections), 0);
    Clock::time_point start = Clock::now();
    Clock::time_point end = start + duration;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < opened.size(); ++i) {
        threads.emplace_back([&, i] {
            Connection& connection = *opened[i];
            Clock::time_point now = Clock::now();
            while (now < end) {
                Clock::time_point sent = now;
                if (!connection.Fetch(resource)) {
                    ++failed[i];
                    return;
                }
                now = Clock::now();
                latencies[i].push_back(
                    std::chrono::duration<double, std::milli>(now - sent).count());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    slice.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (size_t i = 0; i < latencies.size(); ++i) {
        slice.latencies.insert(slice.latencies.end(), latencies[i].begin(), latencies[i].end());
        slice.failures += failed[i];
    }
    return slice;
}

Figures Summarise(const std::vector<Slice>& slices, const Resource& resource) {
    std::vector<double> all;
    double seconds = 0;
    Figures figures;
    for (const Slice& slice : slices) {
        all.insert(all.end(), slice.latencies.begin(), slice.latencies.end());
        seconds += slice.seconds;
        figures.failures += slice.failures;
    }
    std::sort(all.begin(), all.end());
    figures.requestsPerSecond = seconds > 0 ? static_cast<double>(all.size()) / seconds : 0;
    figures.megabytesPerSecond = figures.requestsPerSecond * resource.content.size() / 1e6;
    figures.p50Ms = Percentile(all, 0.50);
    figures.p99Ms = Percentile(all, 0.99);
    return figures;
}

// Both peers measured in alternating slices that together last the duration for each, the
// order swapped from pair to pair: a machine whose load changes during the run slows both alike.
struct Comparison {
    Figures server;
    Figures web;
};

Comparison Compare(uint16_t serverPort, uint16_t webPort, int connections, const Resource& resource,
                   std::chrono::milliseconds duration) {
    const auto slice = duration / kSlices;
    std::vector<Slice> server;
    std::vector<Slice> web;
    for (int i = 0; i < kSlices; ++i) {
        if (i % 2 == 0) {
            server.push_back(
                MeasureSlice<ServerConnection>(serverPort, connections, resource, slice));
            web.push_back(MeasureSlice<HttpConnection>(webPort, connections, resource, slice));
        } else {
            web.push_back(MeasureSlice<HttpConnection>(webPort, connections, resource, slice));
            server.push_back(
                MeasureSlice<ServerConnection>(serverPort, connections, resource, slice));
        }
    }
    return {Summarise(server, resource), Summarise(web, resource)};
}

void PrintRow(const char* peer, const Figures& figures) {
    std::printf("  %-8s %12.0f %10.1f %10.3f %10.3f%s\n", peer, figures.requestsPerSecond,
                figures.megabytesPerSecond, figures.p50Ms, figures.p99Ms,
                figures.failures == 0 ? "" : "  (requests failed)");
}

using bench::ServerProcess;

std::optional<ServerProcess> StartServerProcess(const std::filesystem::path& cache,
                                                const std::filesystem::path& dictionary,
                                                const std::string& contentBaseUrl) {
    return bench::StartServerProcess([&](launcher::ResourceServerFront& front) {
        front.SetResourceDirectory(cache);
        front.SetContentBaseUrl(contentBaseUrl);
        const int port = front.StartServer(0);
        return port > 0 && front.LoadCheckDictionary(dictionary) && front.StartProcessing() ? port
                                                                                            : 0;
    });
}

// Where the threads run. At one connection an answer's time is mostly the wake-ups between the
// client's thread and the peer, and they cost differently when both share a CPU and when each
// has its own; left to the scheduler, each peer may get the other placement in the same run.
enum class Placement {
    kAny,    // wherever the scheduler puts them
    kSame,   // the clients and both peers on the first CPU
    kSplit,  // the clients on the first CPU, both peers on the second
};

// Binds the calling thread, and the threads and processes it starts from now on, to one CPU.
bool PinTo(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

struct Arguments {
    int seconds = 2;
    Placement placement = Placement::kAny;
};

bool ParseArguments(int argc, char** argv, Arguments* arguments) {
    for (int i = 1; i < argc; i += 2) {
        if (i + 1 >= argc) {
            return false;
        }
        std::string_view name = argv[i];
        std::string_view value = argv[i + 1];
        if (name == "--seconds") {
            arguments->seconds = std::atoi(argv[i + 1]);
            if (arguments->seconds <= 0) {
                return false;
            }
        } else if (name == "--placement" && value == "any") {
            arguments->placement = Placement::kAny;
        } else if (name == "--placement" && value == "same") {
            arguments->placement = Placement::kSame;
        } else if (name == "--placement" && value == "split") {
            arguments->placement = Placement::kSplit;
        } else {
            return false;
        }
    }
    return true;
}

const char* PlacementText(Placement placement) {
    switch (placement) {
        case Placement::kSame:
            return "clients and peers on CPU 0";
        case Placement::kSplit:
            return "clients on CPU 0, peers on CPU 1";
        case Placement::kAny:
            break;
    }
    return "threads placed by the scheduler";
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!ParseArguments(argc, argv, &arguments)) {
        std::fprintf(stderr, "usage: %s [--seconds N] [--placement any|same|split]\n", argv[0]);
        return 2;
    }
    const int seconds = arguments.seconds;
    // The peers inherit the CPU of the thread that starts them.
    const int peerCpu = arguments.placement == Placement::kSplit ? 1 : 0;
    if (arguments.placement != Placement::kAny && !PinTo(peerCpu)) {
        std::fprintf(stderr, "cannot bind to CPU %d\n", peerCpu);
        return 1;
    }
    testing_support::Nginx nginx;
    if (!nginx.Running()) {
        std::fprintf(stderr, "%s\n", nginx.Error().c_str());
        return 1;
    }
    // Both files are checked by CRC-32, as game resources are, and sit current in the cache.
    launcher::SetChecksumSuffixes(L"dat");
    const std::vector<Resource> resources = {{"small.dat", MakeContent(4 * 1024, 's')},
                                             {"large.dat", MakeContent(64 * 1024, 'l')}};
    testing_support::TempDir work;
    std::filesystem::path cache = work / "cache";
    std::string dictionary;
    for (const Resource& resource : resources) {
        std::string scrambled = resource.content;
        launcher::ScrambleHead(scrambled.data(),
                               std::min(scrambled.size(), launcher::kScrambledHeadBytes));
        testing_support::WriteFile(cache / resource.name, scrambled);
        testing_support::WriteFile(nginx.root() / resource.name, resource.content);
        launcher::AppendDictionaryRecord(
            dictionary, resource.name,
            launcher::ComputeChecksum(resource.name, resource.content.data(),
                                      resource.content.size(), false));
    }
    testing_support::WriteFile(work / "dictionary.bin", dictionary);
    // As a game's cache files are when it plays: the server keeps the checksum of a file only
    // once the file has gone unchanged for a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));

    const std::optional<ServerProcess> serverProcess =
        StartServerProcess(cache, work / "dictionary.bin", nginx.Url("/"));
    if (!serverProcess) {
        std::fprintf(stderr, "cannot start the resource server\n");
        return 1;
    }
    const int serverPort = serverProcess->port;
    if (arguments.placement != Placement::kAny && !PinTo(0)) {
        std::fprintf(stderr, "cannot bind to CPU 0\n");
        return 1;
    }
    if (platform::SocketLibraryStart() != 0) {
        std::fprintf(stderr, "cannot start the socket library\n");
        return 1;
    }
    uint16_t port = static_cast<uint16_t>(serverPort);

    std::printf(
        "resource server on 127.0.0.1:%d, nginx (one worker) on 127.0.0.1:%u; %d s each; %s\n",
        serverPort, nginx.port(), seconds, PlacementText(arguments.placement));
    auto duration = std::chrono::milliseconds(seconds * 1000);
    // One unmeasured short pass of each warms both peers and the page cache.
    for (const Resource& resource : resources) {
        MeasureSlice<ServerConnection>(port, 1, resource, kWarmUp);
        MeasureSlice<HttpConnection>(nginx.port(), 1, resource, kWarmUp);
    }
    bool allOk = true;
    std::vector<std::string> targets;
    for (const Resource& resource : resources) {
        for (int connections : kConnectionCounts) {
            auto [server, web] = Compare(port, nginx.port(), connections, resource, duration);
            allOk = allOk && server.failures == 0 && web.failures == 0;
            std::printf("\n%zu KiB, %d connection%s\n", resource.content.size() / 1024, connections,
                        connections == 1 ? "" : "s");
            std::printf("  %-8s %12s %10s %10s %10s\n", "peer", "requests/s", "MB/s", "p50 ms",
                        "p99 ms");
            PrintRow("server", server);
            PrintRow("nginx", web);
            double rateRatio = server.requestsPerSecond / web.requestsPerSecond;
            std::printf("  server/nginx: requests/s %.2fx, p50 %.2fx, p99 %.2fx\n", rateRatio,
                        server.p50Ms / web.p50Ms, server.p99Ms / web.p99Ms);
            // Every answer at least at nginx's rate; one connection's answers also within 1 ms.
            char line[200];
            int written = std::snprintf(
                line, sizeof(line),
                "%zu KiB, %d connection%s: requests/s %.2fx nginx (target at least 1.00x)",
                resource.content.size() / 1024, connections, connections == 1 ? "" : "s",
                rateRatio);
            if (connections == 1 && written > 0 && static_cast<size_t>(written) < sizeof(line)) {
                std::snprintf(line + written, sizeof(line) - static_cast<size_t>(written),
                              ", p50 %.3f ms (target at most 1 ms)", server.p50Ms);
            }
            targets.push_back(line);
        }
    }
    std::printf("\ntargets:\n");
    for (const std::string& line : targets) {
        std::printf("  %s\n", line.c_str());
    }
    if (!allOk) {
        std::printf("warning: some requests failed; the figures above are not comparable\n");
    }
    platform::SocketLibraryStop();
    bench::StopServerProcess(*serverProcess);
    return 0;
}
