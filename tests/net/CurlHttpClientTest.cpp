#include "net/CurlHttpClient.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "net/HeldUpstream.h"
#include "net/PartialDownload.h"
#include "support/Clock.h"
#include "support/LargeBuffer.h"
#include "support/Log.h"
#include "update/Checksum.h"

namespace {

using launcher::CCurlHttpClient;
using launcher::CCurlHttpRequest;
using launcher::CCurlHttpResponse;
using launcher::HttpMethod;
using ostlib::LogLevel;
using testing_support::FileComesToHold;
using testing_support::HeldUpstream;
using testing_support::Nginx;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;

constexpr auto kDeadline = testing_support::kWaitLimit;

// What a completion function saw.
struct Outcome {
    int tag = 0;
    bool succeeded = false;
    int statusCode = 0;
    std::string body;
    std::string errorText;
    std::thread::id thread;
    uint64_t bodyFileLength = 0;
    uint32_t bodyFileCrc = 0;
};

// Collects what completion functions see, on any thread, and lets tests wait for it.
class Outcomes {
public:
    static void OnComplete(void* self, CCurlHttpResponse* response) {
        static_cast<Outcomes*>(self)->Add(*response);
    }

    void Add(const CCurlHttpResponse& response) {
        std::lock_guard lock(mutex_);
        Outcome outcome;
        outcome.tag = response.request->tag;
        outcome.succeeded = response.succeeded;
        outcome.statusCode = response.statusCode;
        outcome.body.assign(response.body.begin(), response.body.end());
        outcome.errorText = response.errorText;
        outcome.thread = std::this_thread::get_id();
        outcome.bodyFileLength = response.bodyFileLength;
        outcome.bodyFileCrc = response.bodyFileCrc;
        all_.push_back(outcome);
        ++generation_;
        changed_.notify_all();
    }

    // Wakes the waiters without an outcome (the client's response-ready callback).
    void Wake() {
        std::lock_guard lock(mutex_);
        ++generation_;
        changed_.notify_all();
    }

    uint64_t Generation() {
        std::lock_guard lock(mutex_);
        return generation_;
    }

    // Waits until something happened after generation seen; false at the deadline.
    bool WaitAfter(uint64_t seen, std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        return changed_.wait_until(lock, deadline, [&] { return generation_ != seen; });
    }

    size_t Count() {
        std::lock_guard lock(mutex_);
        return all_.size();
    }

    std::vector<Outcome> All() {
        std::lock_guard lock(mutex_);
        return all_;
    }

    std::optional<Outcome> ForTag(int tag) {
        std::lock_guard lock(mutex_);
        for (const Outcome& outcome : all_) {
            if (outcome.tag == tag) {
                return outcome;
            }
        }
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Outcome> all_;
    uint64_t generation_ = 0;
};

// A port on 127.0.0.1 that refuses connections: bound, never listening.
class ClosedPort {
public:
    ClosedPort() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~ClosedPort() { ::close(fd_); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

std::string Bytes(size_t size, int seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + static_cast<size_t>(seed) * 7) % 251);
    }
    return bytes;
}

// body compressed as gzip (windowBits 31) or as HTTP's "deflate", a zlib stream (15).
std::string Compressed(const std::string& body, int windowBits) {
    z_stream stream{};
    EXPECT_EQ(
        deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
        Z_OK);
    std::string out(deflateBound(&stream, body.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// What the file writer should store for body: its first 256 bytes scrambled.
std::string Scrambled(std::string body) {
    launcher::ScrambleHead(body.data(), std::min(body.size(), launcher::kScrambledHeadBytes));
    return body;
}

// A GET of a transfer kind and what becomes of it.
struct TransferCase {
    const char* name;
    std::string url;
    launcher::TransferKind kind;
    bool succeeded;
    // The longest body it may bring.
    size_t limit = std::numeric_limits<size_t>::max();
};

class CurlHttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        upstream_ = new HeldUpstream();
        testing_support::NginxOptions options;
        options.slowBytesPerSecond = 1024;
        options.serverConfig =
            "location /held/ { proxy_pass http://127.0.0.1:" + std::to_string(upstream_->port()) +
            "; proxy_read_timeout 300s; }\n"
            "location = /moved { return 301 /files/small.bin; }\n"
            "location = /echo-header { return 200 \"$http_x_launcher_test\"; }\n"
            "location = /status { stub_status; }\n"
            "location = /echo-agent { return 200 \"$http_user_agent\"; }\n"
            // Objects stored compressed, sent so whether the client asked or not.
            "location /stored-gzip/ { add_header Content-Encoding gzip; }\n"
            "location /stored-deflate/ { add_header Content-Encoding deflate; }\n"
            "location /gzip/ { gzip on; gzip_types *; gzip_min_length 1; }\n"
            // Unchanged bytes (with no '<' in them), but chunked: no length is announced.
            "location /chunked/ { ssi on; ssi_types *; }\n";
        nginx_ = new Nginx(options);
        WriteFile(nginx_->root() / "files/small.bin", Bytes(1000, 1));
        WriteFile(nginx_->root() / "files/empty.bin", "");
        WriteFile(nginx_->root() / "stored-gzip/small.bin", Compressed(Bytes(1000, 1), 31));
        WriteFile(nginx_->root() / "stored-deflate/small.bin", Compressed(Bytes(1000, 1), 15));
        WriteFile(nginx_->root() / "slow/big.bin", Bytes(1 << 20, 2));
    }

    static void TearDownTestSuite() {
        delete nginx_;
        delete upstream_;
    }

    void SetUp() override {
        ASSERT_TRUE(nginx_->Running()) << nginx_->Error();
        ASSERT_NE(upstream_->port(), 0);
        client_ = CCurlHttpClient::GetInstance();
        ASSERT_NE(client_, nullptr);
        ASSERT_TRUE(client_->Start());
        client_->AddResponseReadyListener([this] { outcomes_.Wake(); });
    }

    void TearDown() override {
        CCurlHttpClient::Shutdown();
        upstream_->DropAll();
    }

    std::unique_ptr<CCurlHttpRequest> Get(const std::string& url, int tag) {
        auto request = std::make_unique<CCurlHttpRequest>();
        request->method = HttpMethod::kGet;
        request->saveToFile = false;
        request->url = url;
        request->tag = tag;
        request->userData = &outcomes_;
        request->onComplete = &Outcomes::OnComplete;
        return request;
    }

    void Add(std::unique_ptr<CCurlHttpRequest> request) {
        ASSERT_EQ(client_->AddRequest(request), 0);
        ASSERT_EQ(request, nullptr);
    }

    // Checks the outcome of each case, whose tag is its index: a successful one brought whole,
    // a failed one says why; none brought more than its limit.
    template <size_t N>
    void ExpectOutcomes(const TransferCase (&cases)[N], const std::string& whole) {
        for (size_t i = 0; i < N; ++i) {
            SCOPED_TRACE(cases[i].name);
            std::optional<Outcome> outcome = outcomes_.ForTag(static_cast<int>(i));
            ASSERT_TRUE(outcome.has_value());
            EXPECT_EQ(outcome->succeeded, cases[i].succeeded) << outcome->errorText;
            EXPECT_LE(outcome->body.size(), cases[i].limit);
            if (cases[i].succeeded) {
                EXPECT_TRUE(outcome->body == whole);
            } else {
                EXPECT_FALSE(outcome->errorText.empty());
            }
        }
    }

    // Adds a GET of the transfer kind, with an extra header line when one is given.
    void AddOfKind(const std::string& url, int tag, launcher::TransferKind kind,
                   const std::string& header = {}) {
        auto request = Get(url, tag);
        request->transferKind = kind;
        if (!header.empty()) {
            request->headers.push_back(header);
        }
        Add(std::move(request));
    }

    // Dispatches on this thread until count outcomes arrived in all. Waits only for the
    // client's response-ready callback between dispatches, so it also proves that the
    // callback comes.
    bool DispatchUntil(size_t count, std::chrono::milliseconds within = kDeadline) {
        auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            uint64_t seen = outcomes_.Generation();
            client_->DispatchResponses();
            if (outcomes_.Count() >= count) {
                return true;
            }
            if (!outcomes_.WaitAfter(seen, deadline)) {
                return false;
            }
        }
    }

    static Nginx* nginx_;
    static HeldUpstream* upstream_;
    CCurlHttpClient* client_ = nullptr;
    Outcomes outcomes_;
};

Nginx* CurlHttpClientTest::nginx_ = nullptr;
HeldUpstream* CurlHttpClientTest::upstream_ = nullptr;

TEST_F(CurlHttpClientTest, AnswersCarryStatusBodyAndErrorText) {
    ClosedPort closed;
    struct Case {
        const char* name;
        std::string url;
        HttpMethod method;
        std::vector<std::string> headers;
        int status;
        bool succeeded;
        // Exact body, or (when bodyPart is set) a text the body holds.
        std::string body;
        bool bodyPart;
        bool hasErrorText;
    };
    const std::vector<Case> cases = {
        {"file",
         nginx_->Url("/files/small.bin"),
         HttpMethod::kGet,
         {},
         200,
         true,
         Bytes(1000, 1),
         false,
         false},
        {"empty file",
         nginx_->Url("/files/empty.bin"),
         HttpMethod::kGet,
         {},
         200,
         true,
         "",
         false,
         false},
        {"404 page",
         nginx_->Url("/files/missing.html"),
         HttpMethod::kGet,
         {},
         404,
         false,
         "<title>404 Not Found</title>",
         true,
         false},
        {"redirect followed",
         nginx_->Url("/moved"),
         HttpMethod::kGet,
         {},
         200,
         true,
         Bytes(1000, 1),
         false,
         false},
        {"extra header sent",
         nginx_->Url("/echo-header"),
         HttpMethod::kGet,
         {"X-Launcher-Test: hello"},
         200,
         true,
         "hello",
         false,
         false},
        {"names itself",
         nginx_->Url("/echo-agent"),
         HttpMethod::kGet,
         {},
         200,
         true,
         "launcher/" LAUNCHER_VERSION,
         false,
         false},
        {"stored gzip decoded",
         nginx_->Url("/stored-gzip/small.bin"),
         HttpMethod::kGet,
         {},
         200,
         true,
         Bytes(1000, 1),
         false,
         false},
        {"stored deflate decoded",
         nginx_->Url("/stored-deflate/small.bin"),
         HttpMethod::kGet,
         {},
         200,
         true,
         Bytes(1000, 1),
         false,
         false},
        {"closed port",
         closed.Url("/files/small.bin"),
         HttpMethod::kGet,
         {},
         0,
         false,
         "",
         false,
         true},
        {"no method",
         nginx_->Url("/files/small.bin"),
         HttpMethod::kNone,
         {},
         0,
         false,
         "",
         false,
         true},
        {"local file refused",
         "file://" + (nginx_->root() / "files/small.bin").string(),
         HttpMethod::kGet,
         {},
         0,
         false,
         "",
         false,
         true},
    };
    // All at once: one transfer's error text must not leak into another's answer.
    for (size_t i = 0; i < cases.size(); ++i) {
        auto request = Get(cases[i].url, static_cast<int>(i));
        request->method = cases[i].method;
        request->headers = cases[i].headers;
        Add(std::move(request));
    }
    ASSERT_TRUE(DispatchUntil(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::optional<Outcome> outcome = outcomes_.ForTag(static_cast<int>(i));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->statusCode, c.status);
        EXPECT_EQ(outcome->succeeded, c.succeeded);
        if (c.bodyPart) {
            EXPECT_NE(outcome->body.find(c.body), std::string::npos) << outcome->body;
        } else {
            EXPECT_EQ(outcome->body, c.body);
        }
        EXPECT_EQ(!outcome->errorText.empty(), c.hasErrorText) << outcome->errorText;
        EXPECT_EQ(outcome->thread, std::this_thread::get_id());
    }
    EXPECT_EQ(outcomes_.Count(), cases.size());
}

// A download may take longer than any overall limit as long as bytes keep coming (a large file
// on a slow line); it fails once nothing has arrived for the stall time. A short answer still
// has to arrive whole within its limit. The limits are scaled down from seconds and minutes.
TEST_F(CurlHttpClientTest, DownloadsRunWhileTheyMoveAndShortAnswersHaveALimit) {
    CCurlHttpClient::Limits limits;
    limits.shortAnswerMs = 1000;
    limits.stallSeconds = 2;
    client_->SetLimits(limits);
    // nginx sends the first 4 KiB at once and the rest slowly: seconds in all.
    const std::string slow = Bytes(5 * 1024, 4);
    WriteFile(nginx_->root() / "slow/slow-5k.bin", slow);
    const TransferCase cases[] = {
        {"slow download", nginx_->Url("/slow/slow-5k.bin"), launcher::TransferKind::kDownload,
         true},
        // Failures bring the body cut short.
        {"slow short answer", nginx_->Url("/slow/slow-5k.bin?short"),
         launcher::TransferKind::kShortAnswer, false, slow.size() - 1},
        {"stalled download", nginx_->Url("/held/stalled"), launcher::TransferKind::kDownload, false,
         slow.size() - 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        AddOfKind(cases[i].url, static_cast<int>(i), cases[i].kind);
    }
    HeldUpstream::Request held;
    ASSERT_TRUE(upstream_->Next(&held, std::chrono::seconds(10)));
    ASSERT_TRUE(DispatchUntil(std::size(cases)));
    ExpectOutcomes(cases, slow);
}

// No answer holds more than its limit: a body that is announced or found to be longer fails
// cleanly, and what the server announces never makes room beyond the limit.
// Random bytes: compressed (gzip/ asks nginx to), they stay as long, and are sent without a
// length.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

TEST_F(CurlHttpClientTest, BodiesLongerThanTheirLimitFail) {
    constexpr size_t kShortAnswerLimit = 64 * 1024;
    constexpr size_t kDownloadLimit = 1024 * 1024;
    CCurlHttpClient::Limits limits;
    limits.maxShortAnswerBytes = kShortAnswerLimit;
    limits.maxDownloadBytes = kDownloadLimit;
    client_->SetLimits(limits);
    const std::string large = RandomBytes(2 * 1024 * 1024, 7);
    const std::string within = large.substr(0, 512 * 1024);
    WriteFile(nginx_->root() / "files/large.bin", large);
    WriteFile(nginx_->root() / "files/within.bin", within);
    WriteFile(nginx_->root() / "gzip/large.bin", large);
    const TransferCase cases[] = {
        {"download within its limit", nginx_->Url("/files/within.bin"),
         launcher::TransferKind::kDownload, true, kDownloadLimit},
        {"download announced longer", nginx_->Url("/files/large.bin"),
         launcher::TransferKind::kDownload, false, kDownloadLimit},
        {"download found longer", nginx_->Url("/gzip/large.bin"), launcher::TransferKind::kDownload,
         false, kDownloadLimit},
        {"short answer longer", nginx_->Url("/files/within.bin?short"),
         launcher::TransferKind::kShortAnswer, false, kShortAnswerLimit},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Asks nginx to compress, which drops the length.
        AddOfKind(cases[i].url, static_cast<int>(i), cases[i].kind, "Accept-Encoding: gzip");
    }
    ASSERT_TRUE(DispatchUntil(std::size(cases)));
    ExpectOutcomes(cases, within);
}

// The client asks for compressed answers: text travels smaller and arrives as it is stored.
TEST_F(CurlHttpClientTest, AsksForCompressionAndHandsOverTheContent) {
    std::string text;
    for (int line = 0; text.size() < 200 * 1024; ++line) {
        text += "resource/" + std::to_string(line) + ".png 12345 -6789\n";
    }
    WriteFile(nginx_->root() / "gzip/dictionary.txt", text);
    Add(Get(nginx_->Url("/gzip/dictionary.txt"), 0));
    ASSERT_TRUE(DispatchUntil(1));
    std::optional<Outcome> outcome = outcomes_.ForTag(0);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->succeeded) << outcome->errorText;
    EXPECT_TRUE(outcome->body == text);
    // The access log's line: "GET /gzip/dictionary.txt HTTP/1.1" 200 <bytes sent> ... (nginx
    // writes it once the answer has gone).
    std::string log;
    ASSERT_TRUE(WaitUntil([&] {
        log = ReadFile(nginx_->accessLog());
        return log.find("GET /gzip/dictionary.txt ") != std::string::npos;
    }));
    size_t request = log.rfind("GET /gzip/dictionary.txt ");
    ASSERT_NE(request, std::string::npos) << log;
    unsigned long long sent = std::stoull(log.substr(log.find("\" 200 ", request) + 6));
    EXPECT_LT(sent, text.size() / 4);
}

// Bodies about as large as a large buffer, and larger, arrive whole in memory: with their length
// announced (room made once) and without it (growing from small blocks into mapped ones).
TEST_F(CurlHttpClientTest, LargeBodiesArriveWholeInMemory) {
    constexpr size_t kLarge = launcher::kLargeBufferFrom;
    const size_t sizes[] = {kLarge - 1, kLarge, 5 * 1024 * 1024 + 3};
    std::vector<std::string> bodies;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string body = RandomBytes(sizes[i], 20 + static_cast<unsigned>(i));
        std::replace(body.begin(), body.end(), '<', '>');
        const std::string name = "large-" + std::to_string(i) + ".bin";
        WriteFile(nginx_->root() / "files" / name, body);
        WriteFile(nginx_->root() / "chunked" / name, body);
        bodies.push_back(std::move(body));
        Add(Get(nginx_->Url("/files/" + name), static_cast<int>(2 * i)));
        Add(Get(nginx_->Url("/chunked/" + name), static_cast<int>(2 * i + 1)));
    }
    ASSERT_TRUE(DispatchUntil(2 * std::size(sizes)));
    for (int tag = 0; tag < static_cast<int>(2 * std::size(sizes)); ++tag) {
        SCOPED_TRACE(tag);
        std::optional<Outcome> outcome = outcomes_.ForTag(tag);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->succeeded) << outcome->errorText;
        EXPECT_TRUE(outcome->body == bodies[tag / 2]);
    }
}

// A body file holds the whole body of a successful transfer, with its length and CRC-32, and
// nothing of one that failed: not found, too long, or a file that cannot be created (a missing
// folder, a symbolic link in its place, which is not followed).
TEST_F(CurlHttpClientTest, BodyFilesHoldTheWholeBodyOfASuccessAndNothingElse) {
    CCurlHttpClient::Limits limits;
    limits.maxDownloadBytes = 1024 * 1024;
    client_->SetLimits(limits);
    const std::string large = RandomBytes(2 * 1024 * 1024, 11);
    const std::string within = large.substr(0, 700 * 1024);
    WriteFile(nginx_->root() / "files/within-file.bin", within);
    WriteFile(nginx_->root() / "gzip/large-file.bin", large);
    TempDir dir;
    WriteFile(dir / "victim.txt", "keep");
    std::filesystem::create_symlink(dir / "victim.txt", dir / "link.bin");
    const struct {
        const char* name;
        std::string url;
        std::filesystem::path file;
        bool succeeded;
    } cases[] = {
        {"whole", nginx_->Url("/files/within-file.bin"), dir / "whole.bin", true},
        {"not found", nginx_->Url("/files/absent.bin"), dir / "absent.bin", false},
        {"too long", nginx_->Url("/gzip/large-file.bin"), dir / "long.bin", false},
        {"missing folder", nginx_->Url("/files/within-file.bin"), dir / "no/such/x.bin", false},
        {"symbolic link", nginx_->Url("/files/within-file.bin"), dir / "link.bin", false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto request = Get(cases[i].url, static_cast<int>(i));
        request->bodyFile = cases[i].file;
        request->headers.push_back("Accept-Encoding: gzip");
        Add(std::move(request));
    }
    ASSERT_TRUE(DispatchUntil(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::optional<Outcome> outcome = outcomes_.ForTag(static_cast<int>(i));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_EQ(outcome->succeeded, cases[i].succeeded) << outcome->errorText;
        EXPECT_TRUE(outcome->body.empty());
        if (cases[i].succeeded) {
            EXPECT_TRUE(ReadFile(cases[i].file) == within);
            EXPECT_EQ(outcome->bodyFileLength, within.size());
            EXPECT_EQ(outcome->bodyFileCrc, launcher::ContentCrc(within.data(), within.size()));
        } else {
            EXPECT_TRUE(!outcome->errorText.empty() || outcome->statusCode == 404);
            EXPECT_FALSE(std::filesystem::exists(cases[i].file) &&
                         !std::filesystem::is_symlink(cases[i].file));
        }
    }
    EXPECT_EQ(ReadFile(dir / "victim.txt"), "keep");
}

std::string ToHex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Lines of an nginx log written in the format "ranges" (see RangeLoggingNginx) for a path:
// status, body bytes sent, the Range and If-Range asked for.
struct RangeLogLine {
    int status = 0;
    uint64_t sent = 0;
    std::string range;
    std::string ifRange;
};

std::vector<RangeLogLine> RangeLogLinesFor(const std::filesystem::path& log,
                                           const std::string& path) {
    std::vector<RangeLogLine> lines;
    std::istringstream text(ReadFile(log));
    std::string line;
    while (std::getline(text, line)) {
        std::istringstream fields(line);
        std::string uri;
        RangeLogLine parsed;
        fields >> uri >> parsed.status >> parsed.sent;
        if (uri != path) {
            continue;
        }
        std::string rest;
        std::getline(fields, rest);
        const size_t range = rest.find("range=");
        const size_t ifRange = rest.find(" if-range=");
        parsed.range = rest.substr(range + 6, ifRange - range - 6);
        parsed.ifRange = rest.substr(ifRange + 10);
        lines.push_back(parsed);
    }
    return lines;
}

// An nginx that sends the files under /rate/ and /no-ranges/ at a limited rate, the latter
// without ever answering a range, and logs for each request its status, the body bytes sent,
// and the Range and If-Range asked for.
testing_support::NginxOptions RangeLoggingNginx(const std::filesystem::path& log,
                                                size_t bytesPerSecond) {
    testing_support::NginxOptions options;
    options.httpConfig =
        "  log_format ranges '$uri $status $body_bytes_sent range=$http_range "
        "if-range=$http_if_range';\n";
    // Without sendfile and with small buffers the bytes go out evenly, not in bursts of a
    // second's worth.
    const std::string rate =
        "limit_rate " + std::to_string(bytesPerSecond) + "; sendfile off; output_buffers 1 16k; ";
    options.serverConfig = "    access_log \"" + log.string() + "\" ranges;\n" +
                           "    location /rate/ { " + rate + "}\n" + "    location /no-ranges/ { " +
                           rate + "max_ranges 0; }\n";
    return options;
}

// A download cut off at about 60 % (the program ends: the client shuts down) goes on from its
// partial file at the next start: the rest is asked for with Range and If-Range, and the bytes
// nginx sent add up to the file once. A file changed on the server meanwhile, and a server that
// ignores ranges, send the whole file again. Each ends in place, whole and checked, its head
// scrambled, with no partial file or validator left.
TEST_F(CurlHttpClientTest, ACutDownloadGoesOnFromItsPartialFile) {
    TempDir dir;
    constexpr size_t kSize = 1024 * 1024;
    Nginx ranged(RangeLoggingNginx(dir / "ranges.log", 256 * 1024));
    ASSERT_TRUE(ranged.Running()) << ranged.Error();
    struct Case {
        const char* name;
        std::string path;
        bool changed;  // the file changes on the server while the download is cut
        bool resumed;  // the rest comes as a range
    };
    const Case cases[] = {
        {"resumed", "/rate/resumed.bin", false, true},
        {"changed on the server", "/rate/changed.bin", true, false},
        {"server without ranges", "/no-ranges/whole.bin", false, false},
    };
    std::vector<std::string> contents;
    for (size_t i = 0; i < std::size(cases); ++i) {
        contents.push_back(RandomBytes(kSize, 40 + static_cast<unsigned>(i)));
        WriteFile(ranged.root() / cases[i].path.substr(1), contents[i]);
    }
    auto request = [&](size_t i) {
        auto get = Get(ranged.Url(cases[i].path), static_cast<int>(i));
        get->saveToFile = true;
        get->targetPath = dir / ("target-" + std::to_string(i));
        get->bodyFile = launcher::PartialPathFor(get->targetPath);
        get->resume = true;
        get->expectedChecksum = launcher::ChecksumOf(
            launcher::ChecksumKind::kCrc, launcher::ContentCrc(contents[i].data(), kSize), kSize);
        return get;
    };
    auto partialSize = [&](size_t i) {
        std::error_code error;
        const uintmax_t size = std::filesystem::file_size(
            launcher::PartialPathFor(dir / ("target-" + std::to_string(i))), error);
        return error ? 0 : size;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        Add(request(i));
    }
    ASSERT_TRUE(WaitUntil([&] {
        for (size_t i = 0; i < std::size(cases); ++i) {
            if (partialSize(i) < kSize * 6 / 10) {
                return false;
            }
        }
        return true;
    }));
    CCurlHttpClient::Shutdown();
    std::vector<uintmax_t> kept;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        kept.push_back(partialSize(i));
        EXPECT_LT(kept[i], kSize);
        EXPECT_FALSE(std::filesystem::exists(dir / ("target-" + std::to_string(i))));
        EXPECT_TRUE(std::filesystem::exists(launcher::ValidatorPathFor(
            launcher::PartialPathFor(dir / ("target-" + std::to_string(i))))));
        if (cases[i].changed) {
            contents[i] = RandomBytes(kSize, 60);
            const std::filesystem::path served = ranged.root() / cases[i].path.substr(1);
            WriteFile(served, contents[i]);
            std::filesystem::last_write_time(
                served, std::filesystem::last_write_time(served) + std::chrono::hours(1));
        }
    }

    client_ = CCurlHttpClient::GetInstance();
    ASSERT_TRUE(client_->Start());
    client_->AddResponseReadyListener([this] { outcomes_.Wake(); });
    std::vector<std::shared_ptr<launcher::TransferProgress>> progress;
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto get = request(i);
        progress.push_back(std::make_shared<launcher::TransferProgress>());
        get->progress = progress.back();
        Add(std::move(get));
    }
    ASSERT_TRUE(DispatchUntil(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::filesystem::path target = dir / ("target-" + std::to_string(i));
        // The progress is of the whole file, the bytes kept included.
        EXPECT_EQ(progress[i]->received.load(), kSize);
        EXPECT_EQ(progress[i]->total.load(), kSize);
        std::optional<Outcome> outcome = outcomes_.ForTag(static_cast<int>(i));
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(outcome->succeeded) << outcome->errorText;
        EXPECT_EQ(outcome->statusCode, cases[i].resumed ? 206 : 200);
        EXPECT_TRUE(ReadFile(target) == Scrambled(contents[i]));
        EXPECT_FALSE(std::filesystem::exists(launcher::PartialPathFor(target)));
        EXPECT_FALSE(
            std::filesystem::exists(launcher::ValidatorPathFor(launcher::PartialPathFor(target))));

        std::vector<RangeLogLine> lines;
        ASSERT_TRUE(WaitUntil([&] {
            lines = RangeLogLinesFor(dir / "ranges.log", cases[i].path);
            return lines.size() == 2;
        })) << ReadFile(dir / "ranges.log");
        EXPECT_EQ(lines[0].status, 200);
        EXPECT_EQ(lines[0].range, "-");
        EXPECT_GE(lines[0].sent, kept[i]);
        EXPECT_EQ(lines[1].range, "bytes=" + std::to_string(kept[i]) + "-");
        EXPECT_NE(lines[1].ifRange, "-");
        EXPECT_EQ(lines[1].status, cases[i].resumed ? 206 : 200);
        // What arrived first and what came then make the file once.
        EXPECT_EQ(lines[1].sent, cases[i].resumed ? kSize - kept[i] : kSize);
    }
}

// A partial file longer than the file the server has under the same validator cannot be
// continued (416): it goes, and the whole file is asked for at once.
TEST_F(CurlHttpClientTest, APartialFileThatCannotBeContinuedIsFetchedWhole) {
    TempDir dir;
    const std::string content = RandomBytes(1000, 70);
    const std::filesystem::path served = nginx_->root() / "files/past-end.bin";
    WriteFile(served, content);
    struct stat info {};
    ASSERT_EQ(::stat(served.c_str(), &info), 0);
    const std::filesystem::path partial = launcher::PartialPathFor(dir / "past-end.bin");
    WriteFile(partial, RandomBytes(2000, 71));
    WriteFile(launcher::ValidatorPathFor(partial),
              "\"" + ToHex(static_cast<uint64_t>(info.st_mtime)) + "-" +
                  ToHex(static_cast<uint64_t>(info.st_size)) + "\"");
    auto request = Get(nginx_->Url("/files/past-end.bin"), 1);
    request->bodyFile = partial;
    request->resume = true;
    Add(std::move(request));
    ASSERT_TRUE(DispatchUntil(1));
    std::optional<Outcome> outcome = outcomes_.ForTag(1);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->succeeded) << outcome->errorText;
    EXPECT_EQ(outcome->statusCode, 200);
    EXPECT_TRUE(ReadFile(partial) == content);
    std::string log;
    ASSERT_TRUE(WaitUntil([&] {
        log = ReadFile(nginx_->accessLog());
        return log.find("GET /files/past-end.bin HTTP/1.1\" 200 ") != std::string::npos;
    })) << log;
    EXPECT_NE(log.find("GET /files/past-end.bin HTTP/1.1\" 416 "), std::string::npos) << log;
}

TEST_F(CurlHttpClientTest, UnknownMethodIsAnsweredWithoutTraffic) {
    auto request = Get(nginx_->Url("/files/small.bin?never-sent"), 1);
    request->method = HttpMethod::kNone;
    Add(std::move(request));
    ASSERT_TRUE(DispatchUntil(1));
    EXPECT_EQ(outcomes_.ForTag(1)->statusCode, 0);

    // A request sent after it reaches nginx's log; the unknown one never does.
    Add(Get(nginx_->Url("/files/small.bin?sent-later"), 2));
    ASSERT_TRUE(DispatchUntil(2));
    ASSERT_TRUE(WaitUntil(
        [&] { return ReadFile(nginx_->accessLog()).find("sent-later") != std::string::npos; }));
    EXPECT_EQ(ReadFile(nginx_->accessLog()).find("never-sent"), std::string::npos);
}

TEST_F(CurlHttpClientTest, ThirtyRunAtOnceAndTheThirtyFirstWaitsForAFreeHandle) {
    constexpr int kRequests = CCurlHttpClient::kPoolSize + 1;
    for (int i = 0; i < kRequests; ++i) {
        Add(Get(nginx_->Url("/held/" + std::to_string(i)), i));
    }
    std::vector<HeldUpstream::Request> held(CCurlHttpClient::kPoolSize);
    std::set<std::string> paths;
    for (auto& request : held) {
        ASSERT_TRUE(upstream_->Next(&request, kDeadline));
        paths.insert(request.Path());
    }
    // The first 30 in arrival order are running; the 31st is not.
    for (int i = 0; i < CCurlHttpClient::kPoolSize; ++i) {
        EXPECT_EQ(paths.count("/held/" + std::to_string(i)), 1u) << i;
    }
    HeldUpstream::Request last;
    EXPECT_FALSE(upstream_->Next(&last, std::chrono::milliseconds(500)));

    // Finishing one transfer frees its handle for the 31st.
    upstream_->Answer(held[0], held[0].Path());
    ASSERT_TRUE(upstream_->Next(&last, kDeadline));
    EXPECT_EQ(last.Path(), "/held/30");
    ASSERT_TRUE(DispatchUntil(1));
    EXPECT_EQ("/held/" + std::to_string(outcomes_.All()[0].tag), held[0].Path());

    upstream_->Answer(last, last.Path());
    for (size_t i = 1; i < held.size(); ++i) {
        upstream_->Answer(held[i], held[i].Path());
    }
    ASSERT_TRUE(DispatchUntil(kRequests));
    for (const Outcome& outcome : outcomes_.All()) {
        EXPECT_TRUE(outcome.succeeded);
        EXPECT_EQ(outcome.body, "/held/" + std::to_string(outcome.tag));
    }
}

// Requests added from several threads at once, in waves of more than run at a time, all arrive:
// none is left waiting for a wake of the transfer thread that never comes, whether it comes
// while the thread is busy with the last wave or after it has gone idle.
TEST_F(CurlHttpClientTest, WavesOfRequestsFromSeveralThreadsAllArrive) {
    constexpr int kThreads = 4;
    constexpr int kWaves = 5;
    constexpr int kPerWave = CCurlHttpClient::kPoolSize / 2;
    constexpr int kPerThread = kWaves * kPerWave;
    std::atomic<int> refused{0};
    std::vector<std::thread> adders;
    for (int t = 0; t < kThreads; ++t) {
        adders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const int tag = t * kPerThread + i;
                auto request = Get(nginx_->Url("/files/small.bin?" + std::to_string(tag)), tag);
                if (client_->AddRequest(request) != 0) {
                    ++refused;
                }
                if (i % kPerWave == kPerWave - 1) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(30 + 7 * t));
                }
            }
        });
    }
    for (std::thread& adder : adders) {
        adder.join();
    }
    EXPECT_EQ(refused, 0);
    // Well within the transfer thread's longest wait (a minute), after which it would look at
    // the pending requests even without a wake.
    ASSERT_TRUE(DispatchUntil(kThreads * kPerThread, std::chrono::seconds(20)));
    std::set<int> tags;
    for (const Outcome& outcome : outcomes_.All()) {
        EXPECT_TRUE(outcome.succeeded) << outcome.tag;
        tags.insert(outcome.tag);
    }
    EXPECT_EQ(tags.size(), static_cast<size_t>(kThreads * kPerThread));
}

// What a POST's progress and completion functions saw; their userData.
struct PostProbe {
    std::atomic<int> progressCalls{0};
    std::atomic<bool> completed{false};
    std::string body;

    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        ++static_cast<PostProbe*>(self)->progressCalls;
        return 0;
    }
    static void OnComplete(void* self, CCurlHttpResponse* response) {
        auto* probe = static_cast<PostProbe*>(self);
        probe->body.assign(response->body.begin(), response->body.end());
        probe->completed = true;
    }
};

TEST_F(CurlHttpClientTest, PostSendsItsBodyAndNothingLeftFromAnEarlierTransfer) {
    // Transfers run one after another, so each takes the handle the one before gave back.
    auto get = Get(nginx_->Url("/echo-header"), 1);
    get->headers = {"X-Launcher-Test: earlier"};
    Add(std::move(get));
    ASSERT_TRUE(DispatchUntil(1));

    PostProbe probe;
    auto post = std::make_unique<CCurlHttpRequest>();
    post->method = HttpMethod::kPost;
    post->saveToFile = false;
    post->url = nginx_->Url("/held/post");
    const std::string data("name=\0value", 11);
    post->body.assign(data.begin(), data.end());
    post->userData = &probe;
    post->onProgress = &PostProbe::OnProgress;
    post->onComplete = &PostProbe::OnComplete;
    Add(std::move(post));

    HeldUpstream::Request received;
    ASSERT_TRUE(upstream_->Next(&received, kDeadline));
    EXPECT_EQ(received.head.substr(0, received.head.find(' ')), "POST");
    EXPECT_EQ(received.body, data);
    EXPECT_FALSE(received.HasHeader("X-Launcher-Test")) << received.head;
    upstream_->Answer(received, "posted");
    ASSERT_TRUE(WaitUntil([&] {
        client_->DispatchResponses();
        return probe.completed.load();
    }));
    EXPECT_EQ(probe.body, "posted");
    EXPECT_GT(probe.progressCalls.load(), 0);

    // A GET on the same handle no longer reports progress to the POST's function.
    int callsAfterPost = probe.progressCalls.load();
    Add(Get(nginx_->Url("/files/small.bin"), 3));
    ASSERT_TRUE(DispatchUntil(2));
    EXPECT_TRUE(outcomes_.ForTag(3)->succeeded);
    EXPECT_EQ(probe.progressCalls.load(), callsAfterPost);
}

TEST_F(CurlHttpClientTest, SavesSuccessfulBodiesWithScrambledHeads) {
    TempDir target;
    std::string deep = "deep";
    while (deep.size() < launcher::kMaxTargetPathUnits) {
        deep += "/abcdefghij";
    }
    struct Case {
        const char* name;
        std::string served;  // file served by nginx, under files/save/
        size_t size;
        std::string targetName;
        bool saveToFile;
        bool completeOnWorker;
        const char* existing;  // content already at the target, or null
        bool written;
    };
    const std::vector<Case> cases = {
        {"256+ bytes in new folders", "a.bin", 300, "new/folders/a.bin", true, false, nullptr,
         true},
        {"exactly one word", "b.bin", 4, "b.bin", true, false, nullptr, true},
        {"under one word unchanged", "c.bin", 3, "c.bin", true, false, nullptr, true},
        {"empty body", "d.bin", 0, "d.bin", true, false, nullptr, true},
        {"longer old file replaced", "e.bin", 100, "e.bin", true, false, "old old old", true},
        {"failed transfer", "missing.bin", 0, "f.bin", true, false, nullptr, false},
        {"not asked to save", "g.bin", 100, "g.bin", false, false, nullptr, false},
        {"completed on the worker", "h.bin", 100, "h.bin", true, true, nullptr, false},
        {"target path too long", "i.bin", 100, deep + "/i.bin", true, false, nullptr, false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        if (c.served != "missing.bin") {
            WriteFile(nginx_->root() / "files/save" / c.served, Bytes(c.size, static_cast<int>(i)));
        }
        if (c.existing != nullptr) {
            WriteFile(target / c.targetName, std::string(c.existing) + Bytes(500, 9));
        }
        auto request = Get(nginx_->Url("/files/save/" + c.served), static_cast<int>(i));
        request->saveToFile = c.saveToFile;
        request->completeOnWorker = c.completeOnWorker;
        request->targetPath = target / c.targetName;
        Add(std::move(request));
    }
    ASSERT_TRUE(DispatchUntil(cases.size()));

    // Bodies are written in dispatch order: once a later one is on disk, all earlier are done.
    WriteFile(nginx_->root() / "files/save/last.bin", "last");
    auto last = Get(nginx_->Url("/files/save/last.bin"), 99);
    last->saveToFile = true;
    last->targetPath = target / "last.bin";
    Add(std::move(last));
    ASSERT_TRUE(DispatchUntil(cases.size() + 1));
    ASSERT_TRUE(FileComesToHold(target / "last.bin", Scrambled("last")));

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        std::filesystem::path path = target / c.targetName;
        std::string served = Bytes(c.size, static_cast<int>(i));
        if (c.written) {
            EXPECT_EQ(ReadFile(path), Scrambled(served));
            if (c.size >= 4) {
                EXPECT_NE(ReadFile(path), served);
            }
        } else if (c.existing == nullptr) {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        if (c.completeOnWorker) {
            EXPECT_NE(outcomes_.ForTag(static_cast<int>(i))->thread, std::this_thread::get_id());
        }
    }
    EXPECT_EQ(ReadFile(target / "c.bin"), Bytes(3, 2));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path())) {
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();
    }
}

TEST_F(CurlHttpClientTest, TwoDispatchingThreadsDeliverEachResponseOnce) {
    constexpr int kRequests = 200;
    for (int i = 0; i < kRequests; ++i) {
        Add(Get(nginx_->Url("/files/small.bin?" + std::to_string(i)), i));
    }
    auto dispatch = [&] {
        auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (outcomes_.Count() < kRequests) {
            uint64_t seen = outcomes_.Generation();
            client_->DispatchResponses();
            if (!outcomes_.WaitAfter(seen, deadline)) {
                return;
            }
        }
    };
    std::thread first(dispatch);
    std::thread second(dispatch);
    const std::set<std::thread::id> dispatchers = {first.get_id(), second.get_id()};
    first.join();
    second.join();

    std::map<int, int> deliveries;
    std::set<std::thread::id> threads;
    for (const Outcome& outcome : outcomes_.All()) {
        ++deliveries[outcome.tag];
        threads.insert(outcome.thread);
        EXPECT_TRUE(outcome.succeeded);
    }
    ASSERT_EQ(deliveries.size(), static_cast<size_t>(kRequests));
    for (const auto& [tag, count] : deliveries) {
        EXPECT_EQ(count, 1) << tag;
    }
    for (std::thread::id thread : threads) {
        EXPECT_EQ(dispatchers.count(thread), 1u);
    }
}

TEST_F(CurlHttpClientTest, ShutdownWritesQueuedBodiesBeforeItReturns) {
    TempDir target;
    constexpr int kFiles = 20;
    const std::string content = Bytes(1 << 20, 5);
    WriteFile(nginx_->root() / "files/large.bin", content);
    for (int i = 0; i < kFiles; ++i) {
        auto request = Get(nginx_->Url("/files/large.bin"), i);
        request->saveToFile = true;
        request->targetPath = target / (std::to_string(i) + ".bin");
        Add(std::move(request));
    }
    ASSERT_TRUE(DispatchUntil(kFiles));
    CCurlHttpClient::Shutdown();

    std::string expected = Scrambled(content);
    for (int i = 0; i < kFiles; ++i) {
        EXPECT_TRUE(ReadFile(target / (std::to_string(i) + ".bin")) == expected) << i;
    }
}

// Requests nginx is working on right now, from its status page (this request included).
int NginxWritingCount(const Nginx& nginx) {
    launcher::CurlEasy handle(curl_easy_init());
    CURL* easy = handle.get();
    std::string page;
    curl_easy_setopt(easy, CURLOPT_URL, nginx.Url("/status").c_str());
    curl_easy_setopt(
        easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) {
            static_cast<std::string*>(out)->append(data, size * count);
            return size * count;
        });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &page);
    curl_easy_perform(easy);
    size_t at = page.find("Writing: ");
    return at == std::string::npos ? 0 : std::atoi(page.c_str() + at + 9);
}

// Several threads listen for ready responses (the resource server's processing thread and a
// front end): each listener is called, and removing one leaves the others. An id of a client
// shut down since removes nothing of the next client.
TEST_F(CurlHttpClientTest, EveryReadyListenerIsCalledUntilItIsRemoved) {
    std::atomic<int> first{0};
    std::atomic<int> second{0};
    const launcher::ReadyListenerId firstId = client_->AddResponseReadyListener([&] { ++first; });
    const launcher::ReadyListenerId secondId = client_->AddResponseReadyListener([&] { ++second; });
    EXPECT_NE(firstId, secondId);
    Add(Get(nginx_->Url("/files/small.bin?1"), 1));
    ASSERT_TRUE(DispatchUntil(1));
    ASSERT_TRUE(WaitUntil([&] { return first == 1 && second == 1; }));

    client_->RemoveResponseReadyListener(firstId);
    Add(Get(nginx_->Url("/files/small.bin?2"), 2));
    ASSERT_TRUE(DispatchUntil(2));
    // The listeners are called in the order they were added: once the second has heard of
    // the answer, the first would have too.
    ASSERT_TRUE(WaitUntil([&] { return second == 2; }));
    EXPECT_EQ(first, 1);
    client_->RemoveResponseReadyListener(firstId);  // removed before: ignored
    client_->RemoveResponseReadyListener(launcher::ReadyListenerId::kNone);

    // The next client: its listeners are not removed by the ids of the last one.
    CCurlHttpClient::Shutdown();
    client_ = CCurlHttpClient::GetInstance();
    ASSERT_TRUE(client_->Start());
    client_->AddResponseReadyListener([this] { outcomes_.Wake(); });
    std::atomic<int> next{0};
    client_->AddResponseReadyListener([&] { ++next; });
    client_->RemoveResponseReadyListener(firstId);
    client_->RemoveResponseReadyListener(secondId);
    Add(Get(nginx_->Url("/files/small.bin?3"), 3));
    ASSERT_TRUE(DispatchUntil(3));
    EXPECT_TRUE(WaitUntil([&] { return next == 1; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
}

TEST_F(CurlHttpClientTest, ShutdownDropsRunningAndPendingTransfers) {
    // Slow downloads keep every handle busy; five more wait in the pending list.
    constexpr int kRequests = CCurlHttpClient::kPoolSize + 5;
    TempDir target;
    for (int i = 0; i < kRequests; ++i) {
        auto request = Get(nginx_->Url("/slow/big.bin?" + std::to_string(i)), i);
        request->saveToFile = true;
        request->targetPath = target / "never.bin";
        Add(std::move(request));
    }
    ASSERT_TRUE(WaitUntil([] { return NginxWritingCount(*nginx_) > CCurlHttpClient::kPoolSize; }));
    CCurlHttpClient::Shutdown();
    EXPECT_EQ(outcomes_.Count(), 0u);
    EXPECT_FALSE(std::filesystem::exists(target / "never.bin"));

    // The next client starts from scratch.
    client_ = CCurlHttpClient::GetInstance();
    ASSERT_TRUE(client_->Start());
    client_->AddResponseReadyListener([this] { outcomes_.Wake(); });
    Add(Get(nginx_->Url("/files/small.bin"), 1));
    ASSERT_TRUE(DispatchUntil(1));
    EXPECT_TRUE(outcomes_.All()[0].succeeded);
}

TEST(CurlHttpClientLifecycleTest, RequestsAreRefusedUnlessTheClientRuns) {
    struct Case {
        const char* name;
        std::function<CCurlHttpClient*()> prepare;
    };
    const std::vector<Case> cases = {
        {"before Start", [] { return CCurlHttpClient::GetInstance(); }},
        {"after Shutdown",
         [] {
             EXPECT_TRUE(CCurlHttpClient::GetInstance()->Start());
             CCurlHttpClient::Shutdown();
             return CCurlHttpClient::GetInstance();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCurlHttpClient* client = c.prepare();
        ASSERT_NE(client, nullptr);
        auto request = std::make_unique<CCurlHttpRequest>();
        request->url = "http://127.0.0.1:9/";
        EXPECT_NE(client->AddRequest(request), 0);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->url, "http://127.0.0.1:9/");
        CCurlHttpClient::Shutdown();
    }
}

TEST(CurlHttpClientLifecycleTest, StartsOnlyOnce) {
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    ASSERT_NE(client, nullptr);
    EXPECT_TRUE(client->Start());
    EXPECT_FALSE(client->Start());
    EXPECT_EQ(CCurlHttpClient::GetInstance(), client);
    CCurlHttpClient::Shutdown();
}

std::wstring Wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

// Captures log lines while installed.
class CapturedLog {
public:
    CapturedLog() { ostlib::SetLogSink(&Sink); }
    ~CapturedLog() {
        ostlib::SetLogSink(nullptr);
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

    // Lines at level that start with prefix.
    std::vector<std::wstring> Find(LogLevel level, const std::wstring& prefix) {
        std::lock_guard lock(mutex_);
        std::vector<std::wstring> found;
        for (const auto& [lineLevel, text] : lines_) {
            if (lineLevel == level && text.rfind(prefix, 0) == 0) {
                found.push_back(text);
            }
        }
        return found;
    }

    bool Contains(const std::wstring& part) {
        std::lock_guard lock(mutex_);
        return std::any_of(lines_.begin(), lines_.end(), [&](const auto& line) {
            return line.second.find(part) != line.second.npos;
        });
    }

private:
    static int Sink(LogLevel level, const wchar_t* text, int length) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(level, std::wstring(text));
        return length;
    }

    static inline std::mutex mutex_;
    static inline std::vector<std::pair<LogLevel, std::wstring>> lines_;
};

TEST_F(CurlHttpClientTest, LogsTransfersFailuresAndSlowDispatchesToTheSink) {
    CapturedLog log;
    WriteFile(nginx_->root() / "files/logged.txt", "secret-body-text");
    Add(Get(nginx_->Url("/files/logged.txt"), 1));
    auto broken = Get(nginx_->Url("/files/broken"), 2);
    broken->method = static_cast<HttpMethod>(7);  // none of the methods
    Add(std::move(broken));
    ASSERT_TRUE(DispatchUntil(2));

    // A completion that takes a few milliseconds makes the dispatch slow.
    auto slow = Get(nginx_->Url("/files/small.bin"), 3);
    slow->onComplete = [](void* outcomes, CCurlHttpResponse* response) {
        uint64_t start = ostlib::GetTick64();
        while (ostlib::GetTick64() - start < 3) {
        }
        Outcomes::OnComplete(outcomes, response);
    };
    Add(std::move(slow));
    ASSERT_TRUE(DispatchUntil(3));

    struct Expected {
        LogLevel level;
        std::wstring prefix;
    };
    const std::vector<Expected> expected = {
        {LogLevel::kInfo, L"> GET /files/logged.txt HTTP/1.1"},
        {LogLevel::kInfo, L"> Keep-alive: 300"},
        {LogLevel::kInfo, L"< HTTP/1.1 200 OK"},
        {LogLevel::kError, L"fail " + Wide(nginx_->Url("/files/broken"))},
        {LogLevel::kInfo, L"time response="},
    };
    for (const Expected& line : expected) {
        EXPECT_FALSE(log.Find(line.level, line.prefix).empty())
            << std::string(line.prefix.begin(), line.prefix.end());
    }
    EXPECT_FALSE(log.Contains(L"secret-body-text"));
}

}  // namespace
