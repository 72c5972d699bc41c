// Downloads the same files from a local nginx with the HTTP client and with
// `curl --parallel --parallel-max 30`, in the same run, and prints wall and CPU time of each, the
// ratios, and the client's CPU use while idle. It prints figures only; it never fails on a slow
// machine. Usage: http_bench [--small N] [--large N] [--rounds N]
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "net/CurlHttpClient.h"

extern char** environ;

namespace {

using launcher::CCurlHttpClient;
using launcher::CCurlHttpRequest;
using launcher::CCurlHttpResponse;
using Clock = std::chrono::steady_clock;

constexpr size_t kSmallSize = 16 * 1024;
constexpr size_t kLargeSize = 10 * 1024 * 1024;
constexpr int kParallel = CCurlHttpClient::kPoolSize;
constexpr auto kIdleTime = std::chrono::seconds(5);

struct Settings {
    int small = 1000;
    int large = 3;
    int rounds = 3;
};

struct Figures {
    double wallMs = 0;
    double cpuMs = 0;
    bool ok = false;
};

double CpuMs(const rusage& usage) {
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double ProcessCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return CpuMs(usage);
}

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Counts finished downloads and wakes the dispatching thread.
struct Progress {
    std::mutex mutex;
    std::condition_variable ready;
    bool pending = false;
    size_t done = 0;
    size_t failed = 0;
    uint64_t bytes = 0;

    void Wake() {
        std::lock_guard lock(mutex);
        pending = true;
        ready.notify_one();
    }
    void WaitForWake() {
        std::unique_lock lock(mutex);
        ready.wait(lock, [this] { return pending; });
        pending = false;
    }

    // Runs on the dispatching thread, the only one that reads the counts.
    static void OnComplete(void* self, CCurlHttpResponse* response) {
        auto* progress = static_cast<Progress*>(self);
        ++progress->done;
        progress->failed += response->succeeded ? 0 : 1;
        progress->bytes += response->body.size();
    }
};

// Downloads every URL with the client; creation, start and shutdown included.
Figures RunClient(const std::vector<std::string>& urls, uint64_t expectedBytes) {
    Progress progress;
    double cpuBefore = ProcessCpuMs();
    Clock::time_point start = Clock::now();
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    if (client == nullptr || !client->Start()) {
        return {};
    }
    client->AddResponseReadyListener([&progress] { progress.Wake(); });
    for (size_t i = 0; i < urls.size(); ++i) {
        auto request = std::make_unique<CCurlHttpRequest>();
        request->method = launcher::HttpMethod::kGet;
        request->saveToFile = false;
        request->url = urls[i];
        request->tag = static_cast<int>(i);
        request->userData = &progress;
        request->onComplete = &Progress::OnComplete;
        client->AddRequest(request);
    }
    while (progress.done < urls.size()) {
        progress.WaitForWake();
        client->DispatchResponses();
    }
    CCurlHttpClient::Shutdown();
    Figures figures;
    figures.wallMs = MsSince(start);
    figures.cpuMs = ProcessCpuMs() - cpuBefore;
    figures.ok = progress.failed == 0 && progress.bytes == expectedBytes;
    return figures;
}

// Downloads every URL with one curl process, 30 at once, into /dev/null.
Figures RunCurl(const std::vector<std::string>& urls, const std::filesystem::path& configPath) {
    {
        std::ofstream config(configPath, std::ios::trunc);
        for (const std::string& url : urls) {
            config << "url = \"" << url << "\"\noutput = \"/dev/null\"\n";
        }
    }
    std::string parallelMax = std::to_string(kParallel);
    std::string configArg = configPath.string();
    const char* argv[] = {"curl",     "--parallel",          "--parallel-max", parallelMax.c_str(),
                          "--silent", "--no-progress-meter", "--show-error",   "--fail",
                          "--config", configArg.c_str(),     nullptr};
    Clock::time_point start = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) !=
        0) {
        std::fprintf(stderr, "cannot start curl\n");
        return {};
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Figures figures;
    figures.wallMs = MsSince(start);
    figures.cpuMs = CpuMs(usage);
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return figures;
}

// CPU time the client's threads use over kIdleTime after a batch of downloads, in ms.
double IdleCpuMs(const std::vector<std::string>& urls, uint64_t expectedBytes) {
    Progress progress;
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    if (client == nullptr || !client->Start()) {
        return -1;
    }
    client->AddResponseReadyListener([&progress] { progress.Wake(); });
    for (const std::string& url : urls) {
        auto request = std::make_unique<CCurlHttpRequest>();
        request->method = launcher::HttpMethod::kGet;
        request->saveToFile = false;
        request->url = url;
        request->userData = &progress;
        request->onComplete = &Progress::OnComplete;
        client->AddRequest(request);
    }
    while (progress.done < urls.size()) {
        progress.WaitForWake();
        client->DispatchResponses();
    }
    double before = ProcessCpuMs();
    std::this_thread::sleep_for(kIdleTime);
    double used = ProcessCpuMs() - before;
    CCurlHttpClient::Shutdown();
    return progress.bytes == expectedBytes ? used : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool ParseArguments(int argc, char** argv, Settings* settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        int value = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--small") == 0 && value >= 0) {
            settings->small = value;
        } else if (std::strcmp(argv[i], "--large") == 0 && value >= 0) {
            settings->large = value;
        } else if (std::strcmp(argv[i], "--rounds") == 0 && value > 0) {
            settings->rounds = value;
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ParseArguments(argc, argv, &settings)) {
        std::fprintf(stderr, "usage: %s [--small N] [--large N] [--rounds N]\n", argv[0]);
        return 2;
    }
    testing_support::Nginx nginx;
    if (!nginx.Running()) {
        std::fprintf(stderr, "%s\n", nginx.Error().c_str());
        return 1;
    }
    std::vector<std::string> urls;
    uint64_t totalBytes = 0;
    auto addFile = [&](const std::string& name, size_t size) {
        std::string content(size, '\0');
        for (size_t i = 0; i < size; ++i) {
            content[i] = static_cast<char>((i * 2654435761u + urls.size()) >> 13);
        }
        testing_support::WriteFile(nginx.root() / name, content);
        urls.push_back(nginx.Url("/" + name));
        totalBytes += size;
    };
    for (int i = 0; i < settings.small; ++i) {
        addFile("small/" + std::to_string(i) + ".bin", kSmallSize);
    }
    for (int i = 0; i < settings.large; ++i) {
        addFile("large/" + std::to_string(i) + ".bin", kLargeSize);
    }
    testing_support::TempDir work;
    std::filesystem::path curlConfig = work / "curl.conf";

    std::printf(
        "nginx on 127.0.0.1:%u; %d files of 16 KiB and %d of 10 MiB (%.1f MiB); %d at once\n",
        nginx.port(), settings.small, settings.large, totalBytes / 1048576.0, kParallel);
    // One unmeasured pass of each warms the page cache and nginx.
    RunClient(urls, totalBytes);
    RunCurl(urls, curlConfig);

    std::vector<double> clientWall, clientCpu, curlWall, curlCpu;
    std::printf("%-7s %14s %14s %14s %14s\n", "round", "client wall", "client CPU", "curl wall",
                "curl CPU");
    bool allOk = true;
    for (int round = 1; round <= settings.rounds; ++round) {
        Figures client = RunClient(urls, totalBytes);
        Figures curl = RunCurl(urls, curlConfig);
        allOk = allOk && client.ok && curl.ok;
        clientWall.push_back(client.wallMs);
        clientCpu.push_back(client.cpuMs);
        curlWall.push_back(curl.wallMs);
        curlCpu.push_back(curl.cpuMs);
        std::printf("%-7d %11.1f ms %11.1f ms %11.1f ms %11.1f ms%s\n", round, client.wallMs,
                    client.cpuMs, curl.wallMs, curl.cpuMs,
                    client.ok && curl.ok ? "" : "  (a download failed)");
    }
    double wallRatio = Median(clientWall) / Median(curlWall);
    double cpuRatio = Median(clientCpu) / Median(curlCpu);
    std::printf("%-7s %11.1f ms %11.1f ms %11.1f ms %11.1f ms\n", "median", Median(clientWall),
                Median(clientCpu), Median(curlWall), Median(curlCpu));
    std::printf("client/curl: wall %.2fx (target at most 1.00x), CPU %.2fx\n", wallRatio, cpuRatio);

    std::vector<std::string> warmUrls(urls.begin(),
                                      urls.begin() + std::min<size_t>(urls.size(), kParallel));
    uint64_t warmBytes = 0;
    for (size_t i = 0; i < warmUrls.size(); ++i) {
        warmBytes += i < static_cast<size_t>(settings.small) ? kSmallSize : kLargeSize;
    }
    double idleMs = IdleCpuMs(warmUrls, warmBytes);
    double idleSeconds = std::chrono::duration<double>(kIdleTime).count();
    std::printf(
        "idle: %.1f ms CPU in %.0f s after %zu downloads = %.3f %% of a core (target "
        "under 1 %%)\n",
        idleMs, idleSeconds, warmUrls.size(), idleMs / (idleSeconds * 10.0));
    if (!allOk || idleMs < 0) {
        std::printf("warning: some downloads failed; the figures above are not comparable\n");
    }
    return 0;
}
