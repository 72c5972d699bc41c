// Memory while a large resource downloads: the resource server (the launcher's, in a process of
// its own) fetches a file it does not have from nginx, stores it in its cache and answers the
// game with it; curl fetching the same file into a file is the peer. Prints the growth of each
// one's resident memory and the times.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ServerProcess.h"
#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "net/CurlHttpClient.h"
#include "net/PartialDownload.h"
#include "platform/Socket.h"
#include "protocol-client/ProtocolClient.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"

namespace {

namespace platform = launcher::platform;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr const char* kName = "large.dat";

// A value of /proc/PID/status in KiB ("VmRSS", "VmHWM"); 0 when it cannot be read.
uint64_t StatusKiB(pid_t pid, std::string_view field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10);
        }
    }
    return 0;
}

// The CRC-32 of size zero bytes, as a sparse file reads.
uint32_t ZerosCrc(uint64_t size) {
    std::vector<char> zeros(kMiB, 0);
    uint32_t crc = 0;
    for (uint64_t done = 0; done < size; done += kMiB) {
        crc = launcher::ContentCrc(zeros.data(), std::min<uint64_t>(kMiB, size - done), crc);
    }
    return crc;
}

// Asks the resource server for the file as the game does and reads the whole answer, checking
// that its content is size zero bytes without keeping it. The answer: head (8), command (1),
// three numbers (12), the text "b" (2 + 1 + 1), the failure byte (1), the size (4), the content.
bool FetchFromServer(uint16_t port, uint64_t size) {
    launcher::ProtocolClient client;
    constexpr size_t kContentAt = 8 + 1 + 12 + 4 + 1 + 4;
    std::string bytes;
    bool whole = client.Connect(port) && client.SendHello() && client.ReadServerHello() &&
                 client.Send(launcher::ProtocolClient::GetFilePacket(1, 0, 0, "b", kName)) &&
                 client.ReadExact(kContentAt, &bytes) && bytes[kContentAt - 5] == 0;
    for (uint64_t received = 0; whole && received < size;) {
        const auto piece = static_cast<size_t>(std::min<uint64_t>(kMiB, size - received));
        whole = client.ReadExact(piece, &bytes) &&
                std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
        received += piece;
    }
    return whole;
}

// Runs curl fetching url into output; its peak resident memory (KiB) and wall time (s).
struct CurlRun {
    bool ok = false;
    uint64_t peakKiB = 0;
    double seconds = 0;
};
CurlRun RunCurl(const std::string& url, const std::filesystem::path& output) {
    const auto began = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("curl", "curl", "-s", "-f", "-o", output.c_str(), url.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    CurlRun run;
    if (pid > 0 && ::wait4(pid, &status, 0, &usage) == pid) {
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.peakKiB = static_cast<uint64_t>(usage.ru_maxrss);
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - began).count();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t mib = 1024;
    if (argc == 3 && std::string_view(argv[1]) == "--mib" && std::atoll(argv[2]) > 0) {
        mib = static_cast<uint64_t>(std::atoll(argv[2]));
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: %s [--mib N]   (default 1024, at most 2047)\n", argv[0]);
        return 2;
    }
    const uint64_t size = std::min<uint64_t>(mib, 2047) * kMiB;
    testing_support::Nginx nginx;
    if (!nginx.Running()) {
        std::fprintf(stderr, "%s\n", nginx.Error().c_str());
        return 1;
    }
    // A sparse file: it reads as zeros and takes no room on disk.
    {
        testing_support::WriteFile(nginx.root() / kName, "");
        std::filesystem::resize_file(nginx.root() / kName, size);
    }
    testing_support::WriteFile(nginx.root() / "tiny.dat", "x");
    launcher::SetChecksumSuffixes(L"dat");
    testing_support::TempDir work;
    std::string dictionary;
    launcher::AppendDictionaryRecord(
        dictionary, kName,
        launcher::ChecksumOf(launcher::ChecksumKind::kCrc, ZerosCrc(size),
                             static_cast<int64_t>(size)));
    testing_support::WriteFile(work / "dictionary.bin", dictionary);
    const std::filesystem::path cache = work / "cache";
    std::filesystem::create_directories(cache);

    const std::optional<bench::ServerProcess> server =
        bench::StartServerProcess([&](launcher::ResourceServerFront& front) {
            // The HTTP client the launcher starts at its start-up fetches what is missing.
            launcher::CCurlHttpClient* http = launcher::CCurlHttpClient::GetInstance();
            if (http == nullptr || !http->Start()) {
                return 0;
            }
            front.SetResourceDirectory(cache);
            front.SetContentBaseUrl(nginx.Url("/"));
            const int port = front.StartServer(0);
            return port > 0 && front.LoadCheckDictionary(work / "dictionary.bin") &&
                           front.StartProcessing()
                       ? port
                       : 0;
        });
    if (!server || platform::SocketLibraryStart() != 0) {
        std::fprintf(stderr, "cannot start the resource server\n");
        return 1;
    }
    const uint64_t before = StatusKiB(server->pid, "VmRSS");
    std::atomic<bool> done{false};
    std::atomic<uint64_t> sampledPeak{before};
    std::thread sampler([&] {
        while (!done.load()) {
            sampledPeak = std::max<uint64_t>(sampledPeak, StatusKiB(server->pid, "VmRSS"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto began = Clock::now();
    const bool fetched = FetchFromServer(static_cast<uint16_t>(server->port), size);
    const double serverSeconds = std::chrono::duration<double>(Clock::now() - began).count();
    done = true;
    sampler.join();
    const uint64_t peak = std::max<uint64_t>(sampledPeak, StatusKiB(server->pid, "VmHWM"));
    std::error_code error;
    const bool cached = std::filesystem::file_size(cache / kName, error) == size &&
                        !std::filesystem::exists(launcher::PartialPathFor(cache / kName));
    bench::StopServerProcess(*server);

    const CurlRun tiny = RunCurl(nginx.Url("/tiny.dat"), work / "tiny.dat");
    const CurlRun curl = RunCurl(nginx.Url(std::string("/") + kName), work / "curl.dat");
    std::filesystem::remove(work / "curl.dat", error);

    const double serverGrowthMiB = static_cast<double>(peak - before) / 1024.0;
    const double curlGrowthMiB =
        static_cast<double>(curl.peakKiB - std::min(curl.peakKiB, tiny.peakKiB)) / 1024.0;
    std::printf("a %llu MiB resource from nginx, not in the cache\n",
                static_cast<unsigned long long>(size / kMiB));
    std::printf(
        "  resource server: %s, cached %s; resident %.1f MiB before, peak %.1f MiB, "
        "growth %.1f MiB; %.2f s\n",
        fetched ? "answered whole" : "ANSWER FAILED", cached ? "whole" : "NOT WHOLE",
        static_cast<double>(before) / 1024.0, static_cast<double>(peak) / 1024.0, serverGrowthMiB,
        serverSeconds);
    std::printf(
        "  curl -o file:    %s; peak %.1f MiB (%.1f MiB for a 1-byte file), growth "
        "%.1f MiB; %.2f s\n",
        curl.ok ? "whole" : "FAILED", static_cast<double>(curl.peakKiB) / 1024.0,
        static_cast<double>(tiny.peakKiB) / 1024.0, curlGrowthMiB, curl.seconds);
    std::printf(
        "  growth: server %.1f MiB (target at most 64 MiB), server - curl %.1f MiB; "
        "time server/curl %.2fx\n",
        serverGrowthMiB, serverGrowthMiB - curlGrowthMiB, serverSeconds / curl.seconds);
    return fetched && cached && curl.ok ? 0 : 1;
}
