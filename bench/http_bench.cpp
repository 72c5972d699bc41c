// Downloads the same files from a local nginx with the HTTP client and with a peer, like for like,
// in the same run:
//   files:  the client storing resource files through its file writer (heads scrambled, written
//           to a temporary file and renamed) against one `curl --parallel --parallel-max 30`
//           process writing the same files; both into a fresh folder per round, timed until
//           every file is on disk;
//   memory: the client keeping bodies in memory against a few lines of libcurl's multi
//           interface on one thread with the client's options, each body appended to a string.
// It prints wall and CPU time of each, the medians and the ratios, then the client's CPU use
// while idle. It prints figures only; it never fails on a slow machine.
// Usage: http_bench [--small N] [--large N] [--rounds N] [--section all|files|memory]
//                   [--idle-seconds N]
#include <curl/curl.h>
#include <malloc.h>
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
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "net/CurlHttpClient.h"
#include "update/Checksum.h"

extern char** environ;

namespace {

using launcher::CCurlHttpClient;
using launcher::CCurlHttpRequest;
using launcher::CCurlHttpResponse;
using Clock = std::chrono::steady_clock;

constexpr size_t kSmallSize = 16 * 1024;
constexpr size_t kLargeSize = 10 * 1024 * 1024;
constexpr int kParallel = CCurlHttpClient::kPoolSize;
// glibc's largest mapping threshold on 64-bit systems, and a trim threshold above what a round
// holds.
constexpr int kHeapMapThreshold = 32 * 1024 * 1024;
constexpr int kHeapTrimThreshold = 256 * 1024 * 1024;

struct Settings {
    int small = 1000;
    int large = 3;
    int rounds = 3;
    bool files = true;
    bool memory = true;
    int idleSeconds = 5;
};

// One file on the server: its name under the root (also its name under a download folder),
// its URL and its bytes.
struct Resource {
    std::string name;
    std::string url;
    std::string content;
};

struct Files {
    std::vector<Resource> resources;
    uint64_t totalBytes = 0;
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

// Requests every resource from a started client and dispatches on this thread until every
// completion function has run. With a folder, each body is stored as folder/name by the
// client's file writer; without one, bodies stay in memory until dispatched.
void DownloadWithClient(CCurlHttpClient* client, const std::vector<Resource>& resources,
                        const std::filesystem::path& folder, Progress* progress) {
    client->AddResponseReadyListener([progress] { progress->Wake(); });
    for (size_t i = 0; i < resources.size(); ++i) {
        auto request = std::make_unique<CCurlHttpRequest>();
        request->method = launcher::HttpMethod::kGet;
        request->saveToFile = !folder.empty();
        if (!folder.empty()) {
            request->targetPath = folder / resources[i].name;
        }
        request->url = resources[i].url;
        request->tag = static_cast<int>(i);
        request->userData = progress;
        request->onComplete = &Progress::OnComplete;
        client->AddRequest(request);
    }
    while (progress->done < resources.size()) {
        progress->WaitForWake();
        client->DispatchResponses();
    }
}

// Downloads every resource with a client created, started and shut down for this run. Shutdown
// returns once the file writer has stored every body queued before it, so with a folder the
// time ends when every file is on disk.
Figures RunClient(const Files& files, const std::filesystem::path& folder) {
    Progress progress;
    double cpuBefore = ProcessCpuMs();
    Clock::time_point start = Clock::now();
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    if (client == nullptr || !client->Start()) {
        return {};
    }
    DownloadWithClient(client, files.resources, folder, &progress);
    CCurlHttpClient::Shutdown();
    Figures figures;
    figures.wallMs = MsSince(start);
    figures.cpuMs = ProcessCpuMs() - cpuBefore;
    figures.ok = progress.failed == 0 && progress.bytes == files.totalBytes;
    return figures;
}

// Text in double quotes for curl's configuration file, with \ and " escaped.
std::string CurlQuoted(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// Downloads every resource with one curl process, kParallel at once, each into folder/name.
Figures RunCurl(const Files& files, const std::filesystem::path& folder,
                const std::filesystem::path& configPath) {
    {
        std::ofstream config(configPath, std::ios::trunc);
        for (const Resource& resource : files.resources) {
            config << "url = " << CurlQuoted(resource.url)
                   << "\noutput = " << CurlQuoted((folder / resource.name).string()) << "\n";
        }
    }
    std::string parallelMax = std::to_string(kParallel);
    std::string configArg = configPath.string();
    const char* argv[] = {"curl",
                          "--parallel",
                          "--parallel-max",
                          parallelMax.c_str(),
                          "--silent",
                          "--no-progress-meter",
                          "--show-error",
                          "--fail",
                          "--create-dirs",
                          "--config",
                          configArg.c_str(),
                          nullptr};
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

// A body the peer receives, with the handle that receives it.
struct PeerBody {
    CURL* easy = nullptr;
    std::string text;
};

// Appends to the body's string. Like the client, it makes room for the announced length at the
// first bytes, so that a large body is not copied again and again as it grows.
size_t AppendToString(char* data, size_t size, size_t count, void* target) {
    auto* body = static_cast<PeerBody*>(target);
    curl_off_t announced = -1;
    if (body->text.empty() &&
        curl_easy_getinfo(body->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
        announced > 0) {
        body->text.reserve(static_cast<size_t>(announced));
    }
    body->text.append(data, size * count);
    return size * count;
}

// Downloads every resource with libcurl's multi interface on this thread, kParallel at once,
// each body appended to its own string (room made for the announced length) and dropped when
// its transfer is done. The handles get the options of the client's GET downloads that bear on
// speed: the same keep-alive header lines, no signals, redirects followed, the same receive
// buffer size, time, stall and size limits; like the client, no accepted encodings, the default
// HTTP version and TCP_NODELAY, kParallel handles reused.
Figures RunMemoryPeer(const Files& files) {
    const std::vector<Resource>& resources = files.resources;
    CCurlHttpClient::Limits limits;
    double cpuBefore = ProcessCpuMs();
    Clock::time_point start = Clock::now();
    CURLM* multi = curl_multi_init();
    curl_slist* headers = curl_slist_append(nullptr, "Connection: keep-alive");
    headers = curl_slist_append(headers, "Keep-alive: 300");
    std::vector<CURL*> handles;
    for (int i = 0; i < kParallel; ++i) {
        CURL* easy = curl_easy_init();
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, CCurlHttpClient::kReceiveBufferBytes);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &AppendToString);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, CCurlHttpClient::kConnectTimeLimitSeconds);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, limits.downloadMs);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, limits.stallSeconds);
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits.maxDownloadBytes));
        handles.push_back(easy);
    }
    std::vector<CURL*> idle = handles;
    std::vector<PeerBody> bodies(resources.size());
    size_t next = 0;
    size_t done = 0;
    uint64_t bytes = 0;
    bool failed = false;
    while (done < resources.size()) {
        while (!idle.empty() && next < resources.size()) {
            CURL* easy = idle.back();
            idle.pop_back();
            curl_easy_setopt(easy, CURLOPT_URL, resources[next].url.c_str());
            bodies[next].easy = easy;
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bodies[next]);
            curl_easy_setopt(easy, CURLOPT_PRIVATE, &bodies[next]);
            curl_multi_add_handle(multi, easy);
            ++next;
        }
        int running = 0;
        curl_multi_perform(multi, &running);
        bool finished = false;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            failed = failed || message->data.result != CURLE_OK || status != 200;
            // Done with the body, as the client's requesters are once their completion
            // function has run.
            PeerBody* body = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &body);
            bytes += body->text.size();
            std::string().swap(body->text);
            curl_multi_remove_handle(multi, easy);
            idle.push_back(easy);
            ++done;
            finished = true;
        }
        if (!finished) {
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
    }
    for (CURL* easy : handles) {
        curl_easy_cleanup(easy);
    }
    curl_multi_cleanup(multi);
    curl_slist_free_all(headers);
    Figures figures;
    figures.wallMs = MsSince(start);
    figures.cpuMs = ProcessCpuMs() - cpuBefore;
    figures.ok = !failed && bytes == files.totalBytes;
    return figures;
}

// True when folder holds every resource under its name with its content, the first
// kScrambledHeadBytes scrambled when scrambled is set.
bool FolderHoldsFiles(const std::filesystem::path& folder, const Files& files, bool scrambled) {
    for (const Resource& resource : files.resources) {
        std::filesystem::path path = folder / resource.name;
        std::error_code error;
        if (std::filesystem::file_size(path, error) != resource.content.size() || error) {
            return false;
        }
        std::string stored = testing_support::ReadFile(path);
        if (scrambled) {
            launcher::ScrambleHead(stored.data(),
                                   std::min(stored.size(), launcher::kScrambledHeadBytes));
        }
        if (stored != resource.content) {
            return false;
        }
    }
    return true;
}

// Runs one downloader into a fresh folder, checks the files it left and removes them.
Figures RunIntoFolder(const std::filesystem::path& folder, const Files& files, bool scrambled,
                      const std::function<Figures(const std::filesystem::path&)>& download) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    Figures figures = download(folder);
    figures.ok = figures.ok && FolderHoldsFiles(folder, files, scrambled);
    std::filesystem::remove_all(folder, error);
    return figures;
}

// CPU time the client's threads use over seconds after a batch of downloads, in ms; below 0
// when the downloads failed.
double IdleCpuMs(const Files& warm, int seconds) {
    Progress progress;
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    if (client == nullptr || !client->Start()) {
        return -1;
    }
    DownloadWithClient(client, warm.resources, {}, &progress);
    double before = ProcessCpuMs();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    double used = ProcessCpuMs() - before;
    CCurlHttpClient::Shutdown();
    return progress.bytes == warm.totalBytes && progress.failed == 0 ? used : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One unmeasured pass of each, then rounds of both, the order swapped every round so that
// neither always runs on what the other left behind (warm caches, dirty pages). Prints every
// round, the medians and the ratios client/peer; false when a download failed.
bool RunSection(const char* title, const char* peerName, int rounds,
                const std::function<Figures(int round)>& client,
                const std::function<Figures(int round)>& peer) {
    std::printf("\n%s\n", title);
    client(0);
    peer(0);
    std::vector<double> clientWall, clientCpu, peerWall, peerCpu;
    std::string peerWallTitle = std::string(peerName) + " wall";
    std::string peerCpuTitle = std::string(peerName) + " CPU";
    std::printf("%-7s %14s %14s %14s %14s\n", "round", "client wall", "client CPU",
                peerWallTitle.c_str(), peerCpuTitle.c_str());
    bool allOk = true;
    for (int round = 1; round <= rounds; ++round) {
        Figures c, p;
        if (round % 2 == 1) {
            c = client(round);
            p = peer(round);
        } else {
            p = peer(round);
            c = client(round);
        }
        allOk = allOk && c.ok && p.ok;
        clientWall.push_back(c.wallMs);
        clientCpu.push_back(c.cpuMs);
        peerWall.push_back(p.wallMs);
        peerCpu.push_back(p.cpuMs);
        std::printf("%-7d %11.1f ms %11.1f ms %11.1f ms %11.1f ms%s\n", round, c.wallMs, c.cpuMs,
                    p.wallMs, p.cpuMs,
                    c.ok && p.ok ? ""
                    : c.ok       ? "  (the peer's download failed)"
                                 : "  (the client's download failed)");
    }
    std::printf("%-7s %11.1f ms %11.1f ms %11.1f ms %11.1f ms\n", "median", Median(clientWall),
                Median(clientCpu), Median(peerWall), Median(peerCpu));
    std::printf("client/%s: wall %.2fx, CPU %.2fx (target at most 1.00x for both)\n", peerName,
                Median(clientWall) / Median(peerWall), Median(clientCpu) / Median(peerCpu));
    return allOk;
}

bool ParseArguments(int argc, char** argv, Settings* settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* name = argv[i];
        const char* text = argv[i + 1];
        int value = std::atoi(text);
        if (std::strcmp(name, "--small") == 0 && value >= 0) {
            settings->small = value;
        } else if (std::strcmp(name, "--large") == 0 && value >= 0) {
            settings->large = value;
        } else if (std::strcmp(name, "--rounds") == 0 && value > 0) {
            settings->rounds = value;
        } else if (std::strcmp(name, "--idle-seconds") == 0 && value >= 0) {
            settings->idleSeconds = value;
        } else if (std::strcmp(name, "--section") == 0 &&
                   (std::strcmp(text, "all") == 0 || std::strcmp(text, "files") == 0 ||
                    std::strcmp(text, "memory") == 0)) {
            settings->files = std::strcmp(text, "memory") != 0;
            settings->memory = std::strcmp(text, "files") != 0;
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

// Content of the index-th file: bytes that neither repeat soon nor compress.
std::string FileContent(size_t index, size_t size) {
    std::string content(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        content[i] = static_cast<char>((i * 2654435761u + index) >> 13);
    }
    return content;
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!ParseArguments(argc, argv, &settings)) {
        std::fprintf(stderr,
                     "usage: %s [--small N] [--large N] [--rounds N] "
                     "[--section all|files|memory] [--idle-seconds N]\n",
                     argv[0]);
        return 2;
    }
    // glibc raises its thresholds for mapping and giving back memory once the process has freed
    // large blocks, so whether the peer's strings come from fresh pages (which cost a page fault
    // each) or from pages its heap kept would depend on what ran before. Fixed at their highest,
    // the heap keeps its pages in every run: the peer at its best. (The client's large bodies
    // come from its own pool of large buffers.)
    mallopt(M_MMAP_THRESHOLD, kHeapMapThreshold);
    mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
    // Held for the whole run, so that neither the client nor the peer sets libcurl up or tears
    // it down inside a measurement.
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        std::fprintf(stderr, "libcurl could not be set up\n");
        return 1;
    }
    testing_support::Nginx nginx;
    if (!nginx.Running()) {
        std::fprintf(stderr, "%s\n", nginx.Error().c_str());
        return 1;
    }
    Files files;
    auto addFile = [&](const std::string& name, size_t size) {
        Resource resource{name, nginx.Url("/" + name), FileContent(files.resources.size(), size)};
        testing_support::WriteFile(nginx.root() / name, resource.content);
        files.totalBytes += size;
        files.resources.push_back(std::move(resource));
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
        nginx.port(), settings.small, settings.large, files.totalBytes / 1048576.0, kParallel);
    bool allOk = true;
    if (settings.files) {
        auto folder = [&work](const char* who, int round) {
            return work / (std::string(who) + "-" + std::to_string(round));
        };
        allOk = RunSection(
                    "files: the client's file writer (scrambled heads, temporary file renamed) "
                    "vs curl --parallel -o, until every file is on disk",
                    "curl", settings.rounds,
                    [&](int round) {
                        return RunIntoFolder(folder("client", round), files, true,
                                             [&](const std::filesystem::path& target) {
                                                 return RunClient(files, target);
                                             });
                    },
                    [&](int round) {
                        return RunIntoFolder(folder("curl", round), files, false,
                                             [&](const std::filesystem::path& target) {
                                                 return RunCurl(files, target, curlConfig);
                                             });
                    }) &&
                allOk;
    }
    if (settings.memory) {
        allOk = RunSection(
                    "memory: the client's bodies in memory vs libcurl multi on one thread, "
                    "bodies appended to strings",
                    "multi", settings.rounds, [&](int) { return RunClient(files, {}); },
                    [&](int) { return RunMemoryPeer(files); }) &&
                allOk;
    }

    if (settings.idleSeconds > 0) {
        Files warm;
        size_t count = std::min<size_t>(files.resources.size(), kParallel);
        warm.resources.assign(files.resources.begin(), files.resources.begin() + count);
        for (const Resource& resource : warm.resources) {
            warm.totalBytes += resource.content.size();
        }
        double idleMs = IdleCpuMs(warm, settings.idleSeconds);
        std::printf(
            "\nidle: %.1f ms CPU in %d s after %zu downloads = %.3f %% of a core (target "
            "under 1 %%)\n",
            idleMs, settings.idleSeconds, count, idleMs / (settings.idleSeconds * 10.0));
        allOk = allOk && idleMs >= 0;
    }
    if (!allOk) {
        std::printf("warning: some downloads failed; the figures above are not comparable\n");
    }
    curl_global_cleanup();
    return 0;
}
