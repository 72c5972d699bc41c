// The resource server as the application runs it: its threads, real loopback connections and a
// real nginx as the content server.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/Memory.h"
#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "net/CurlHttpClient.h"
#include "net/PartialDownload.h"
#include "protocol-client/ProtocolClient.h"
#include "server/ResourceServerFront.h"
#include "server/ServerTestSupport.h"
#include "support/Clock.h"

namespace {

// The server keeps a cached file's checksum only once the file has gone unchanged for a second:
// a file changed twice within one tick of the file times would keep its stamp.
void LetCachedFilesSettle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

using launcher::CCurlHttpClient;
using launcher::ProtocolClient;
using launcher::ResourceServerFront;
using server_testing::Content;
using server_testing::LogCapture;
using server_testing::PublishedChecksum;
using server_testing::Scrambled;
using testing_support::Nginx;
using testing_support::NginxOptions;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WaitUntil;
using testing_support::WriteFile;
namespace platform = launcher::platform;

constexpr std::string_view kErrorPage = "<html>no such resource</html>";
// Files under /slow/ take a second or more.
constexpr size_t kSlowBytesPerSecond = 32 * 1024;
constexpr size_t kSlowFileBytes = 64 * 1024;

NginxOptions ContentServerOptions() {
    NginxOptions options;
    options.slowBytesPerSecond = kSlowBytesPerSecond;
    options.serverConfig = "error_page 404 /errors/404.html;";
    return options;
}

// Requests for the path in nginx's access log.
int RequestsFor(const Nginx& nginx, std::string_view path) {
    std::ifstream log(nginx.accessLog());
    std::string line;
    std::string wanted = "GET " + std::string(path) + " ";
    int count = 0;
    while (std::getline(log, line)) {
        count += line.find(wanted) != line.npos ? 1 : 0;
    }
    return count;
}

// RequestsFor a request that was made: nginx logs a request once it has sent the answer,
// which may be after the answer has arrived here, so this waits for the first line.
int LoggedRequestsFor(const Nginx& nginx, std::string_view path) {
    WaitUntil([&] { return RequestsFor(nginx, path) > 0; });
    return RequestsFor(nginx, path);
}

class ResourceServerTest : public server_testing::DictionaryFixture {
protected:
    void SetUp() override {
        DictionaryFixture::SetUp();
        ASSERT_TRUE(nginx.Running()) << nginx.Error();
        WriteFile(nginx.root() / "errors" / "404.html", kErrorPage);
        CCurlHttpClient* http = CCurlHttpClient::GetInstance();
        ASSERT_NE(http, nullptr);
        http->Start();
        front.SetResourceDirectory(cache.path());
        front.SetContentBaseUrl(nginx.Url("/content/"));
        port = front.StartServer(0);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(front.StartProcessing());
    }

    void TearDown() override {
        front.StopServer();
        front.SetUpdateFiles({});
        CCurlHttpClient::Shutdown();
        DictionaryFixture::TearDown();
    }

    // Restarts the server with another content base URL.
    void Restart(const std::string& contentBaseUrl) {
        front.StopServer();
        front.SetResourceDirectory(cache.path());
        front.SetContentBaseUrl(contentBaseUrl);
        port = front.StartServer(0);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(front.StartProcessing());
    }

    // A greeted connection, plain or inside WebSocket frames as the game page speaks.
    std::unique_ptr<ProtocolClient> Connect(bool webSocket = false) {
        auto client = std::make_unique<ProtocolClient>();
        if (webSocket) {
            EXPECT_TRUE(client->ConnectWebSocket(static_cast<uint16_t>(port), "app://game"));
        } else {
            EXPECT_TRUE(client->Connect(static_cast<uint16_t>(port)));
        }
        EXPECT_TRUE(client->SendHello());
        EXPECT_TRUE(client->ReadServerHello());
        return client;
    }

    // Publishes a resource on the content server and in the dictionary.
    void PublishResource(const std::string& name, const std::string& content,
                         std::string_view base = "content") {
        WriteFile(nginx.root() / base / name, content);
        Publish(name, PublishedChecksum(name, content));
    }

    std::optional<ProtocolClient::FileAnswer> Get(ProtocolClient& client, std::string_view name,
                                                  int32_t tag = 1) {
        EXPECT_TRUE(client.Send(ProtocolClient::GetFilePacket(tag, 20, 30, "t", name)));
        return client.ReadFileAnswer();
    }

    ResourceServerFront& front = ResourceServerFront::Instance();
    Nginx nginx{ContentServerOptions()};
    TempDir cache;
    int port = 0;
};

TEST_F(ResourceServerTest, MissingFileIsDownloadedOnceCachedScrambledAndThenServedFromDisk) {
    auto client = Connect();
    for (size_t size : {2, 5000}) {
        std::string name = "maps/town" + std::to_string(size) + ".dat";
        std::string content = Content(size, 'm');
        PublishResource(name, content);

        auto first = Get(*client, name, 11);
        ASSERT_TRUE(first) << size;
        EXPECT_EQ(first->param1, 11);
        EXPECT_EQ(first->param2, 20);
        EXPECT_EQ(first->param3, 30);
        EXPECT_EQ(first->text, "t");
        EXPECT_FALSE(first->failed);
        EXPECT_TRUE(first->content == content);

        std::filesystem::path cached = cache.path() / name;
        ASSERT_TRUE(WaitUntil([&] { return ReadFile(cached) == Scrambled(content); })) << size;
        auto second = Get(*client, name, 12);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->param1, 12);
        EXPECT_TRUE(second->content == content);
        EXPECT_EQ(LoggedRequestsFor(nginx, "/content/" + name), 1);
    }
}

// The dictionary loads beside the caller; a request sent meanwhile waits for the whole of it
// instead of finding the name missing (which would fetch the file again).
TEST_F(ResourceServerTest, ARequestSentWhileTheDictionaryLoadsWaitsForIt) {
    const std::string content = Content(3000, 'w');
    WriteFile(cache.path() / "late/last.dat", Scrambled(content));
    std::string dictionary;
    for (int i = 0; i < 60000; ++i) {
        launcher::AppendDictionaryRecord(dictionary, "filler/" + std::to_string(i) + ".dat", i);
    }
    launcher::AppendDictionaryRecord(dictionary, "late/last.dat",
                                     PublishedChecksum("late/last.dat", content));
    WriteFile(cache.path() / "hashdict.txt", dictionary);
    auto client = Connect();
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(front.LoadCheckDictionary(cache.path() / "hashdict.txt"));
        auto answer = Get(*client, "late/last.dat");
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->failed);
        EXPECT_TRUE(answer->content == content);
        front.StopServer();
        Restart(nginx.Url("/content/"));
        client = Connect();
    }
    EXPECT_EQ(RequestsFor(nginx, "/content/late/"), 0);
}

// Cached files of every size around the head and the size from which known files are sent
// straight from the file: the first answer reads the file, the ones after it know it from its
// stamp, and from the third on a file sent from the file has its head remembered too. Requests
// sent together are answered in order, each answer whole.
TEST_F(ResourceServerTest, CachedFilesOfEverySizeAnswerTheSameBytesEveryTime) {
    const std::vector<size_t> sizes = {0, 3, 255, 256, 257, 16383, 16384, 70001, 3 << 20};
    std::string requests;
    for (size_t size : sizes) {
        std::string name = "sizes/" + std::to_string(size) + ".dat";
        WriteFile(cache.path() / name, Scrambled(Content(size, 's')));
        Publish(name, PublishedChecksum(name, Content(size, 's')));
        requests += ProtocolClient::GetFilePacket(static_cast<int32_t>(size), 0, 0, "t", name);
    }
    LetCachedFilesSettle();
    for (bool webSocket : {false, true}) {
        SCOPED_TRACE(webSocket ? "WebSocket" : "plain TCP");
        auto connection = Connect(webSocket);
        ProtocolClient& client = *connection;
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(client.Send(requests));
            for (size_t size : sizes) {
                auto answer = client.ReadFileAnswer();
                ASSERT_TRUE(answer) << size;
                EXPECT_EQ(answer->param1, static_cast<int32_t>(size));
                EXPECT_FALSE(answer->failed);
                EXPECT_TRUE(answer->content == Content(size, 's')) << size;
            }
        }
    }
    EXPECT_EQ(RequestsFor(nginx, "/content/sizes/"), 0);
}

// A checksum, and the head remembered with it, are known only as long as the file is what it
// was: a file rewritten in place behind the server's back, in its head or past it, with its size
// and modification time put back, is checked again, found stale and fetched anew.
TEST_F(ResourceServerTest, FileRewrittenBehindTheServersBackIsCheckedAgain) {
    const std::string content = Content(100000, 'r');
    auto client = Connect();
    for (std::streamoff changedAt : {50000, 10}) {
        SCOPED_TRACE(changedAt);
        const std::string name = "ui" + std::to_string(changedAt) + ".swf";
        const std::filesystem::path cached = cache.path() / name;
        WriteFile(cached, Scrambled(content));
        PublishResource(name, content);
        LetCachedFilesSettle();
        for (int round = 0; round < 3; ++round) {
            auto answer = Get(*client, name);
            ASSERT_TRUE(answer);
            EXPECT_TRUE(answer->content == content);
        }
        EXPECT_EQ(RequestsFor(nginx, "/content/" + name), 0);

        struct stat before {};
        ASSERT_EQ(::stat(cached.c_str(), &before), 0);
        {
            std::fstream file(cached, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(changedAt);
            file.put('X');
        }
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, cached.c_str(), times, 0), 0);

        auto fetched = Get(*client, name);
        ASSERT_TRUE(fetched);
        EXPECT_TRUE(fetched->content == content);
        EXPECT_EQ(LoggedRequestsFor(nginx, "/content/" + name), 1);
    }
}

// A file answered from its file is kept open for the next answers, as long as nothing changes
// at its name: another file under the name (stale here) is checked and fetched anew, so is a
// deleted one, and a link in its place or in its folder's is refused, though what it leads to is
// a current copy.
TEST_F(ResourceServerTest, KeptFilesGiveWayToAnyChangeAtTheirName) {
    TempDir outside;
    const std::string content = Content(70000, 'k');
    const std::string replacement = Content(70000, 'n');
    const std::vector<std::string> names = {"replaced.dat", "deleted.dat", "linked.dat",
                                            "folder/inside.dat"};
    for (const std::string& name : names) {
        WriteFile(cache.path() / name, Scrambled(content));
        PublishResource(name, content);
    }
    LetCachedFilesSettle();
    auto client = Connect();
    for (int round = 0; round < 2; ++round) {
        for (const std::string& name : names) {
            auto answer = Get(*client, name);
            ASSERT_TRUE(answer) << name;
            EXPECT_TRUE(answer->content == content) << name;
        }
    }

    WriteFile(cache.path() / "replacement.part", Scrambled(replacement));
    std::filesystem::rename(cache.path() / "replacement.part", cache.path() / "replaced.dat");
    std::filesystem::remove(cache.path() / "deleted.dat");
    std::filesystem::remove(cache.path() / "linked.dat");
    WriteFile(outside.path() / "linked.dat", Scrambled(content));
    std::filesystem::create_symlink(outside.path() / "linked.dat", cache.path() / "linked.dat");
    std::filesystem::remove_all(cache.path() / "folder");
    WriteFile(outside.path() / "folder/inside.dat", Scrambled(content));
    std::filesystem::create_directory_symlink(outside.path() / "folder", cache.path() / "folder");

    for (const char* refused : {"linked.dat", "folder/inside.dat"}) {
        ASSERT_TRUE(client->Send(ProtocolClient::GetFilePacket(9, 0, 0, "t", refused)));
    }
    // Answered first: the refused requests before them get no answer.
    int32_t tag = 10;
    for (const char* fetched : {"replaced.dat", "deleted.dat"}) {
        SCOPED_TRACE(fetched);
        auto answer = Get(*client, fetched, tag);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->param1, tag++);
        EXPECT_TRUE(answer->content == content);
        EXPECT_EQ(LoggedRequestsFor(nginx, std::string("/content/") + fetched), 1);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(client->ReadAvailable().empty());
}

// An answer promises its size up front: when the file is cut short while its bytes are still
// being sent, the connection ends rather than run the next answer into this one.
TEST_F(ResourceServerTest, FileCutShortWhileItsAnswerIsSentEndsTheConnection) {
    const std::string content = Content(32 << 20, 'c');
    const std::filesystem::path cached = cache.path() / "big.dat";
    WriteFile(cached, Scrambled(content));
    Publish("big.dat", PublishedChecksum("big.dat", content));
    LetCachedFilesSettle();
    auto client = Connect();
    auto first = Get(*client, "big.dat");  // the checksum is known from now on
    ASSERT_TRUE(first);
    ASSERT_TRUE(first->content == content);

    ASSERT_TRUE(client->Send(ProtocolClient::GetFilePacket(2, 0, 0, "t", "big.dat")));
    std::string head;
    ASSERT_TRUE(client->ReadExact(1024, &head));
    ASSERT_EQ(::truncate(cached.c_str(), 1 << 20), 0);
    std::string received;
    EXPECT_TRUE(client->WaitClosed(std::chrono::seconds(20), &received));
    EXPECT_LT(head.size() + received.size(), content.size());
}

// Whatever bytes a published name holds, the content server is asked for that very file; a
// name that could stand in a URL as it is keeps its URL.
TEST_F(ResourceServerTest, NamesAreFetchedByTheirOwnBytes) {
    const struct {
        std::string name;
        std::string requested;  // the path in nginx's access log, after /content/
    } cases[] = {
        {"a b.dat", "a%20b.dat"},
        {"100%.dat", "100%25.dat"},
        {"50%41.dat", "50%2541.dat"},
        {"a#b.dat", "a%23b.dat"},
        {"what?.dat", "what%3F.dat"},
        {"启动.dat", "%E5%90%AF%E5%8A%A8.dat"},
        {"maps/a+b(1)=c,d;e!f$g&h'i*j.dat", "maps/a+b(1)=c,d;e!f$g&h'i*j.dat"},
        {"x@y~w-v_u.dat", "x@y~w-v_u.dat"},
    };
    auto client = Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string content = "content of " + c.name;
        PublishResource(c.name, content);
        auto answer = Get(*client, c.name);
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->failed) << answer->url;
        EXPECT_TRUE(answer->content == content);
        EXPECT_EQ(LoggedRequestsFor(nginx, "/content/" + c.requested), 1);
    }
}

TEST_F(ResourceServerTest, FailedDownloadAnswersTheErrorPageSizeAndTheUrl) {
    auto client = Connect();
    Publish("absent.dat", 1234);
    auto answer = Get(*client, "absent.dat", 5);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->param1, 5);
    EXPECT_TRUE(answer->failed);
    EXPECT_EQ(answer->size, static_cast<int32_t>(kErrorPage.size()));
    EXPECT_EQ(answer->url, nginx.Url("/content/absent.dat"));
    EXPECT_FALSE(std::filesystem::exists(cache.path() / "absent.dat"));
}

// A listed resource whose download is not what the dictionary lists (an error page sent with
// status 200, a file changed on the server, a compressed body) is answered as failed and never
// cached; after a few such downloads it is not fetched again while the server runs.
TEST_F(ResourceServerTest, DownloadsThatAreNotTheListedContentAreNeitherAnsweredNorCached) {
    LogCapture log;
    auto client = Connect();
    WriteFile(nginx.root() / "content" / "maps" / "soft404.dat", "<html>Not found</html>");
    Publish("maps/soft404.dat", PublishedChecksum("maps/soft404.dat", Content(3000, 'c')));
    constexpr int kFetches = launcher::CSessionServer::kMaxMismatchedFetches;
    for (int tag = 1; tag <= kFetches + 2; ++tag) {
        SCOPED_TRACE(tag);
        auto answer = Get(*client, "maps/soft404.dat", tag);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->param1, tag);
        EXPECT_TRUE(answer->failed);
        EXPECT_EQ(answer->url, nginx.Url("/content/maps/soft404.dat"));
    }
    EXPECT_FALSE(std::filesystem::exists(cache.path() / "maps" / "soft404.dat"));
    EXPECT_EQ(LoggedRequestsFor(nginx, "/content/maps/soft404.dat"), kFetches);
    EXPECT_TRUE(log.Contains("checksum is not the dictionary's, not kept"));
    EXPECT_TRUE(log.Contains("gets file maps/soft404.dat: its downloads did not match"));
    // A listed resource that arrives as listed is answered and cached as before.
    PublishResource("maps/right.dat", Content(3000, 'r'));
    auto right = Get(*client, "maps/right.dat", 9);
    ASSERT_TRUE(right);
    EXPECT_FALSE(right->failed);
    EXPECT_TRUE(WaitUntil([&] {
        return ReadFile(cache.path() / "maps" / "right.dat") == Scrambled(Content(3000, 'r'));
    }));
}

TEST_F(ResourceServerTest, StaleFileIsDownloadedAgainAndReplaced) {
    WriteFile(cache.path() / "ui.swf", Scrambled("old movie"));
    PublishResource("ui.swf", "new movie");
    auto client = Connect();
    auto answer = Get(*client, "ui.swf");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->content, "new movie");
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(cache.path() / "ui.swf") == Scrambled("new movie"); }));
}

TEST_F(ResourceServerTest, ConnectionClosedBeforeItsDownloadEndsStillGetsTheFileStored) {
    LogCapture log;
    std::string content = Content(kSlowFileBytes, 's');
    WriteFile(nginx.root() / "slow" / "big.dat", content);
    Restart(nginx.Url("/slow/"));
    Publish("big.dat", PublishedChecksum("big.dat", content));

    auto client = Connect();
    ASSERT_TRUE(client->Send(ProtocolClient::GetFilePacket(1, 2, 3, "t", "big.dat")));
    ASSERT_TRUE(WaitUntil([] { return LogCapture::Contains("gets file big.dat"); }));
    client->Disconnect();

    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(cache.path() / "big.dat") == Scrambled(content); }));
    auto again = Connect();
    auto answer = Get(*again, "big.dat");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->content == content);
    EXPECT_EQ(LoggedRequestsFor(nginx, "/slow/big.dat"), 1);
}

// A download may end after the server has stopped; whoever dispatches it then must not reach
// the server, and the file is still stored.
TEST_F(ResourceServerTest, DownloadEndingAfterTheServerStoppedIsStored) {
    LogCapture log;
    std::string content = Content(kSlowFileBytes, 'z');
    WriteFile(nginx.root() / "slow" / "late.dat", content);
    Restart(nginx.Url("/slow/"));
    Publish("late.dat", PublishedChecksum("late.dat", content));

    auto client = Connect();
    ASSERT_TRUE(client->Send(ProtocolClient::GetFilePacket(1, 2, 3, "t", "late.dat")));
    ASSERT_TRUE(WaitUntil([] { return LogCapture::Contains("gets file late.dat"); }));
    front.StopServer();
    ASSERT_TRUE(WaitUntil([&] {
        CCurlHttpClient::GetInstance()->DispatchResponses();
        return ReadFile(cache.path() / "late.dat") == Scrambled(content);
    }));
}

// Any thread may dispatch the HTTP client's answers; the connections still get them.
TEST_F(ResourceServerTest, AnswersDispatchedOnAnotherThreadReachTheConnection) {
    constexpr int kFiles = 20;
    for (int i = 0; i < kFiles; ++i) {
        PublishResource("f" + std::to_string(i) + ".txt", Content(100 + i, 'f'));
    }
    std::atomic<bool> done{false};
    std::thread dispatcher([&] {
        while (!done.load()) {
            CCurlHttpClient::GetInstance()->DispatchResponses();
        }
    });
    auto client = Connect();
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(client->Send(
            ProtocolClient::GetFilePacket(i, 0, 0, "t", "f" + std::to_string(i) + ".txt")));
    }
    std::vector<bool> answered(kFiles, false);
    for (int i = 0; i < kFiles; ++i) {
        auto answer = client->ReadFileAnswer();
        ASSERT_TRUE(answer) << "answer " << i;
        ASSERT_GE(answer->param1, 0);
        ASSERT_LT(answer->param1, kFiles);
        EXPECT_TRUE(answer->content == Content(100 + answer->param1, 'f'));
        answered[answer->param1] = true;
    }
    done = true;
    dispatcher.join();
    EXPECT_EQ(std::count(answered.begin(), answered.end(), true), kFiles);
}

// A URL longer than 255 bytes is refused, never cut: no download and no answer. Only a content
// base with multi-byte characters gets there, as its UTF-16 length is limited.
TEST_F(ResourceServerTest, OverlongUrlIsRefusedWithoutDownload) {
    LogCapture log;
    std::string base = nginx.Url("/");
    while (base.size() < 197) {
        base += "资";
    }
    base += "/";
    WriteFile(cache.path() / "sentinel.txt", Scrambled("sentinel"));
    Publish("sentinel.txt", PublishedChecksum("sentinel.txt", "sentinel"));
    std::string fits = std::string(255 - base.size() - 4, 'u') + ".txt";
    std::string tooLong = std::string(256 - base.size() - 4, 'v') + ".txt";

    auto client = Connect();
    ASSERT_TRUE(client->Send(ProtocolClient::SetAddressesPacket(cache.path().string(), base) +
                             ProtocolClient::GetFilePacket(1, 0, 0, "t", tooLong) +
                             ProtocolClient::GetFilePacket(2, 0, 0, "t", fits) +
                             ProtocolClient::GetFilePacket(3, 0, 0, "t", "sentinel.txt")));
    auto first = client->ReadFileAnswer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->param1, 3);
    EXPECT_FALSE(LogCapture::Contains("gets file " + tooLong));
    EXPECT_TRUE(LogCapture::Contains("gets file " + fits));
    auto second = client->ReadFileAnswer();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->param1, 2);
    EXPECT_TRUE(second->failed);
    EXPECT_EQ(second->url, base + fits);
}

// The local directory is taken only inside the resource directory; the content base only as
// an HTTP(S) address. A refused field leaves the one before in use.
TEST_F(ResourceServerTest, SetAddressesTakesOnlySafeFields) {
    TempDir outside;
    std::filesystem::create_directories(cache.path() / "sub");
    for (const std::filesystem::path& dir : {cache.path(), cache.path() / "sub", outside.path()}) {
        WriteFile(dir / "where.txt", Scrambled(dir.string()));
    }
    // The dictionary names the content of the resource directory's own file.
    struct Case {
        std::string localDir;
        std::string expectedDir;
    };
    const Case cases[] = {
        {(cache.path() / "sub").string(), (cache.path() / "sub").string()},
        {(cache.path() / "sub/").string(), (cache.path() / "sub").string()},
        {(cache.path() / "x" / ".." / "sub").string(), (cache.path() / "sub").string()},
        {cache.path().string(), cache.path().string()},
        {outside.path().string(), cache.path().string()},
        {(cache.path() / ".." / outside.path().filename()).string(), cache.path().string()},
        {(cache.path() / "sub" / ".." / "..").string(), cache.path().string()},
        {"sub", cache.path().string()},
        {"", cache.path().string()},
    };
    for (const Case& c : cases) {
        front.SetContentBaseUrl(nginx.Url("/content/"));
        auto client = Connect();
        {
            ostlib::sync::lock::ScopedLock scope(launcher::DictionaryLock());
            launcher::HashDictionary::Instance().Clear();
        }
        Publish("where.txt", PublishedChecksum("where.txt", c.expectedDir));
        ASSERT_TRUE(client->Send(ProtocolClient::SetAddressesPacket(c.localDir, "ftp://x/")));
        auto answer = Get(*client, "where.txt");
        ASSERT_TRUE(answer) << c.localDir;
        EXPECT_FALSE(answer->failed) << c.localDir;
        EXPECT_EQ(answer->content, c.expectedDir) << c.localDir;
    }
}

TEST_F(ResourceServerTest, SetAddressesTakesOnlyHttpContentBases) {
    struct Case {
        std::string base;
        std::string expectedBase;
    };
    const Case cases[] = {
        {nginx.Url("/other"), nginx.Url("/other/")},
        {nginx.Url("/other/"), nginx.Url("/other/")},
        {"ftp://127.0.0.1/other/", nginx.Url("/content/")},
        {"file:///etc/", nginx.Url("/content/")},
        {"HTTP-like://x/", nginx.Url("/content/")},
        {"", nginx.Url("/content/")},
    };
    for (const Case& c : cases) {
        auto client = Connect();
        ASSERT_TRUE(
            client->Send(ProtocolClient::SetAddressesPacket(cache.path().string(), c.base)));
        auto answer = Get(*client, "missing.dat");
        ASSERT_TRUE(answer) << c.base;
        EXPECT_TRUE(answer->failed);
        EXPECT_EQ(answer->url, c.expectedBase + "missing.dat") << c.base;
    }
}

// The front takes a content base URL of at most 127 bytes; a longer one is ignored, never cut.
TEST_F(ResourceServerTest, FrontIgnoresContentBaseThatDoesNotFit) {
    std::string prefix = nginx.Url("/other/");
    struct Case {
        size_t size;
        bool taken;
    };
    const Case cases[] = {{127, true}, {128, false}};
    for (const Case& c : cases) {
        std::string base = prefix + std::string(c.size - prefix.size() - 1, 'p') + "/";
        front.SetContentBaseUrl(base);
        auto client = Connect();
        auto answer = Get(*client, "missing.dat");
        ASSERT_TRUE(answer) << c.size;
        EXPECT_TRUE(answer->failed);
        EXPECT_EQ(answer->url, (c.taken ? base : nginx.Url("/content/")) + "missing.dat") << c.size;
        front.SetContentBaseUrl(nginx.Url("/content/"));
    }
}

TEST_F(ResourceServerTest, StartServerTakesTheNextFreePortAndAnswersMinus2WhenAllAreTaken) {
    front.StopServer();
    // 200 ports that this test holds; other processes may take some of them meanwhile, so look
    // for a run it can take whole.
    std::vector<platform::SocketHandle> blockers;
    auto release = [&] {
        for (platform::SocketHandle socket : blockers) {
            platform::SocketClose(socket);
        }
        blockers.clear();
    };
    int first = 0;
    for (int candidate = 20000; candidate < 30000 && first == 0; candidate += 250) {
        for (int port = candidate; port < candidate + 200; ++port) {
            platform::SocketHandle socket;
            ASSERT_EQ(platform::SocketCreateTcp(&socket), 0);
            platform::Ipv4Address address;
            address.bytes = {127, 0, 0, 1};
            address.port = static_cast<uint16_t>(port);
            if (platform::SocketBind(socket, address) != 0) {
                platform::SocketClose(socket);
                break;
            }
            blockers.push_back(socket);
        }
        if (blockers.size() == 200) {
            first = candidate;
        } else {
            release();
        }
    }
    ASSERT_NE(first, 0) << "no 200 free ports in a row";

    EXPECT_EQ(front.StartServer(first), -2);
    front.StopServer();

    // Only the first port taken: the next one.
    platform::SocketClose(blockers[1]);
    EXPECT_EQ(front.StartServer(first), first + 1);
    ProtocolClient client;
    EXPECT_TRUE(client.Connect(static_cast<uint16_t>(first + 1)));
    front.StopServer();
    platform::SocketClose(blockers[0]);
    blockers.erase(blockers.begin(), blockers.begin() + 2);

    // The first port free: the first port.
    EXPECT_EQ(front.StartServer(first), first);
    front.StopServer();
    release();
}

// When the server holds as many connections as it may, a new one is still greeted and served:
// the connection idle longest is closed instead, whether it said hello or never spoke. The
// limit is made small here and the clock is driven by hand, so that "longest" is clear.
TEST_F(ResourceServerTest, NewConnectionBeyondTheLimitClosesTheOneIdleLongest) {
    static std::atomic<uint32_t> now{1000};
    ostlib::SetTickSourceForTesting([] { return now.load(); });
    struct RestoreClock {
        ~RestoreClock() { ostlib::SetTickSourceForTesting(nullptr); }
    } restore;
    struct RestoreLimit {
        ResourceServerFront& front;
        ~RestoreLimit() { front.SetMaxConnections(0); }
    } restoreLimit{front};
    front.SetMaxConnections(3);
    Restart(nginx.Url("/content/"));

    const bool greeted = true;
    const bool silent = false;
    const struct {
        const char* name;
        std::array<bool, 3> held;  // greeted or silent, from the oldest on
        bool firstUsedLast;        // the oldest asks for a file once all are there
        size_t closed;             // which of them the new connection pushes out
    } cases[] = {
        {"all greeted", {greeted, greeted, greeted}, false, 0},
        {"all silent", {silent, silent, silent}, false, 0},
        {"the oldest greeted, then silent", {greeted, silent, silent}, false, 0},
        {"the oldest silent, then greeted", {silent, greeted, greeted}, false, 0},
        {"the oldest used last", {greeted, silent, greeted}, true, 1},
    };
    WriteFile(cache.path() / "p.txt", Scrambled("probe"));
    Publish("p.txt", PublishedChecksum("p.txt", "probe"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Lost connections of the case before stay listed for five minutes.
        ASSERT_TRUE(WaitUntil([&] {
            now += 300000;
            return front.ConnectionCount() == 0;
        }));
        std::vector<std::unique_ptr<ProtocolClient>> held;
        for (bool hello : c.held) {
            now += 1000;
            if (hello) {
                held.push_back(Connect());
            } else {
                held.push_back(std::make_unique<ProtocolClient>());
                ASSERT_TRUE(held.back()->Connect(static_cast<uint16_t>(port)));
                // Taken by the server: its time counts from now.
                const int count = static_cast<int>(held.size());
                ASSERT_TRUE(WaitUntil([&] { return front.ConnectionCount() == count; }));
            }
        }
        if (c.firstUsedLast) {
            now += 1000;
            ASSERT_TRUE(Get(*held[0], "p.txt"));
        }
        now += 1000;
        ProtocolClient added;
        ASSERT_TRUE(added.Connect(static_cast<uint16_t>(port)));
        ASSERT_TRUE(added.SendHello());
        EXPECT_TRUE(added.ReadServerHello(std::chrono::seconds(10)));
        for (size_t i = 0; i < held.size(); ++i) {
            if (i == c.closed) {
                EXPECT_TRUE(held[i]->WaitClosed(std::chrono::seconds(10))) << i;
            } else {
                EXPECT_FALSE(held[i]->WaitClosed(std::chrono::milliseconds(0))) << i;
            }
        }
        EXPECT_EQ(front.ConnectionCount(), 3);
    }
}

// A lost connection stays listed, idle, for five minutes.
TEST_F(ResourceServerTest, LostConnectionIsDestroyedAfterFiveMinutes) {
    static std::atomic<uint32_t> now{1000};
    ostlib::SetTickSourceForTesting([] { return now.load(); });
    WriteFile(cache.path() / "p.txt", Scrambled("probe"));
    Publish("p.txt", PublishedChecksum("p.txt", "probe"));
    auto lost = Connect();
    auto probe = Connect();
    // The server's passes take both connections in turn; an answer on the probe means the
    // pass that saw the other one go has run.
    auto roundTrip = [&] { return Get(*probe, "p.txt").has_value(); };

    lost->Disconnect();
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(front.ConnectionCount(), 2);
    now += 299999;
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(front.ConnectionCount(), 2);
    now += 1;
    ASSERT_TRUE(roundTrip());
    EXPECT_EQ(front.ConnectionCount(), 1);
    ostlib::SetTickSourceForTesting(nullptr);
}

// A peer that asks for a large cached file again and again and never reads: the server stops
// taking its requests while its answers wait, so they cannot pile up in memory. Once the peer
// reads, slowly or not, every answer arrives whole and in order.
TEST_F(ResourceServerTest, PeerThatDoesNotReadCannotPileUpAnswers) {
    constexpr int kRequests = 32;
    const std::string content = Content(4 * 1024 * 1024, 'p');
    WriteFile(cache.path() / "big.dat", Scrambled(content));
    Publish("big.dat", PublishedChecksum("big.dat", content));
    std::string requests;
    for (int i = 0; i < kRequests; ++i) {
        requests += ProtocolClient::GetFilePacket(i, 0, 0, "t", "big.dat");
    }
    for (bool webSocket : {false, true}) {
        SCOPED_TRACE(webSocket ? "WebSocket" : "plain TCP");
        auto connection = Connect(webSocket);
        ProtocolClient& client = *connection;
        const size_t before = testing_support::ResidentBytes();
        ASSERT_TRUE(client.Send(requests));
        // Time for the server to build every answer, if it would.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const size_t after = testing_support::ResidentBytes();
        const size_t grown = after > before ? after - before : 0;
        // All answers at once would be 128 MiB.
        EXPECT_LT(grown, size_t{48} * 1024 * 1024);

        for (int i = 0; i < kRequests; ++i) {
            auto answer = client.ReadFileAnswer();
            ASSERT_TRUE(answer) << i;
            EXPECT_EQ(answer->param1, i);
            EXPECT_FALSE(answer->failed);
            EXPECT_TRUE(answer->content == content) << i;
        }
    }
}

// A lost connection stays listed for a while, but what its traffic took is given back: after
// many connections that each sent a large packet and closed, memory returns near where it was.
TEST_F(ResourceServerTest, ClosedConnectionsGiveTheirMemoryBack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
#endif
    constexpr int kConnections = 100;
    WriteFile(cache.path() / "p.txt", Scrambled("probe"));
    Publish("p.txt", PublishedChecksum("p.txt", "probe"));
    // A packet of 1 MiB with a command the server ignores.
    const std::string large = ProtocolClient::Packet(9, std::string(1024 * 1024 - 1, 'x'));
    auto connectAndClose = [&] {
        auto client = Connect();
        ASSERT_TRUE(client->Send(large));
        // Answered after the large packet: the server has taken it whole.
        ASSERT_TRUE(Get(*client, "p.txt"));
        client->Disconnect();
    };
    // Memory the allocator holds free does not count.
    auto resident = [] {
        malloc_trim(0);
        return testing_support::ResidentBytes();
    };
    connectAndClose();
    const size_t before = resident();
    for (int i = 0; i < kConnections; ++i) {
        connectAndClose();
        ASSERT_FALSE(HasFatalFailure()) << i;
    }
    // Kept, they would be well over 100 MiB.
    const size_t bound = before + 32 * 1024 * 1024;
    EXPECT_TRUE(WaitUntil([&] { return resident() < bound; }))
        << (resident() - before) / 1024 << " KiB more than before";
    EXPECT_EQ(front.ConnectionCount(), kConnections + 1);
}

// Connections that never say hello, or leave a packet or a frame half sent, are closed once they
// overstay; they cannot hold the server's connections for ever. A connection that said hello
// may stay idle for hours. The clock is driven by hand.
TEST_F(ResourceServerTest, StalledConnectionsAreClosedIdleOnesStay) {
    static std::atomic<uint32_t> now{1000};
    ostlib::SetTickSourceForTesting([] { return now.load(); });
    struct RestoreClock {
        ~RestoreClock() { ostlib::SetTickSourceForTesting(nullptr); }
    } restore;
    WriteFile(cache.path() / "p.txt", Scrambled("probe"));
    Publish("p.txt", PublishedChecksum("p.txt", "probe"));
    const std::string packet = ProtocolClient::GetFilePacket(1, 2, 3, "t", "p.txt");
    auto webSocket = [&](ProtocolClient& client) {
        std::optional<std::string> head =
            client.ConnectWebSocket(static_cast<uint16_t>(port), "app://game");
        return head && head->starts_with("HTTP/1.1 101");
    };
    auto greeted = [&](ProtocolClient& client) {
        return client.SendHello() && client.ReadServerHello();
    };
    const struct {
        const char* name;
        std::function<bool(ProtocolClient&)> open;
        bool closed;
    } cases[] = {
        {"silent", [&](ProtocolClient& c) { return c.Connect(static_cast<uint16_t>(port)); }, true},
        {"half a hello",
         [&](ProtocolClient& c) {
             return c.Connect(static_cast<uint16_t>(port)) && c.SendWire("\x5a\xc3");
         },
         true},
        {"policy request only",
         [&](ProtocolClient& c) {
             std::string answer;
             return c.Connect(static_cast<uint16_t>(port)) && c.SendWire(std::string(23, 'p')) &&
                    c.ReadExact(111, &answer);
         },
         true},
        {"half a packet",
         [&](ProtocolClient& c) {
             return c.Connect(static_cast<uint16_t>(port)) && greeted(c) &&
                    c.Send(packet.substr(0, packet.size() / 2));
         },
         true},
        {"WebSocket without hello", webSocket, true},
        {"half a WebSocket frame",
         [&](ProtocolClient& c) {
             // A masked binary frame head that stops inside its masking key.
             return webSocket(c) && greeted(c) && c.SendWire(std::string("\x82\x85\x01\x02", 4));
         },
         true},
        {"idle after hello",
         [&](ProtocolClient& c) { return c.Connect(static_cast<uint16_t>(port)) && greeted(c); },
         false},
        {"idle WebSocket after hello",
         [&](ProtocolClient& c) { return webSocket(c) && greeted(c); }, false},
    };
    std::vector<std::unique_ptr<ProtocolClient>> clients;
    for (const auto& c : cases) {
        clients.push_back(std::make_unique<ProtocolClient>());
        ASSERT_TRUE(c.open(*clients.back())) << c.name;
    }
    // Each round trip takes passes over every connection: the server has seen all they sent.
    auto probe = Connect();
    ASSERT_TRUE(Get(*probe, "p.txt"));
    ASSERT_TRUE(Get(*probe, "p.txt"));

    now +=
        static_cast<uint32_t>(launcher::CCustomZrServerClientSocket::kIncompletePacketTimeLimitMs);
    ASSERT_TRUE(Get(*probe, "p.txt"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].closed) {
            EXPECT_TRUE(clients[i]->WaitClosed(std::chrono::seconds(5)));
        } else {
            EXPECT_FALSE(clients[i]->WaitClosed(std::chrono::milliseconds(0)));
        }
    }
    now += 3 * 60 * 60 * 1000;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (!cases[i].closed) {
            SCOPED_TRACE(cases[i].name);
            EXPECT_TRUE(Get(*clients[i], "p.txt"));
        }
    }
}

// The listening socket asks for the longest queue of waiting connections the system allows, so
// that a burst of connections is not refused (a refused connect is retried after a second).
TEST_F(ResourceServerTest, ListensWithTheSystemsLongestQueue) {
    std::ifstream limit("/proc/sys/net/core/somaxconn");
    int somaxconn = 0;
    ASSERT_TRUE(limit >> somaxconn);
    // For a listening socket, ss shows the length of its queue as Send-Q.
    const std::string command =
        "ss -Hltn 'sport = :" + std::to_string(port) + "' | awk '{print $3}'";
    FILE* output = ::popen(command.c_str(), "r");
    ASSERT_NE(output, nullptr);
    int backlog = 0;
    const int read = std::fscanf(output, "%d", &backlog);
    ::pclose(output);
    ASSERT_EQ(read, 1) << "ss shows no socket listening on " << port;
    EXPECT_EQ(backlog, somaxconn);
}

// A FIFO named like a resource in the cache is not a cached file: the server does not wait on
// it, serves the resource from the content server and keeps greeting new connections.
TEST_F(ResourceServerTest, SpecialFileInTheCacheIsNotCached) {
    const std::string content = Content(3000, 'f');
    PublishResource("pipe.dat", content);
    const std::filesystem::path fifo = cache.path() / "pipe.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Should the server wait on the FIFO, a writer lets it go on, so that the test ends.
    struct Unblock {
        std::filesystem::path path;
        ~Unblock() {
            int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                ::close(fd);
            }
        }
    } unblock{fifo};

    auto client = Connect();
    ASSERT_TRUE(client->Send(ProtocolClient::GetFilePacket(1, 2, 3, "t", "pipe.dat")));
    ProtocolClient other;
    ASSERT_TRUE(other.Connect(static_cast<uint16_t>(port)));
    ASSERT_TRUE(other.SendHello());
    EXPECT_TRUE(other.ReadServerHello(std::chrono::seconds(5)));
    auto answer = client->ReadFileAnswer(std::chrono::seconds(5));
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->failed);
    EXPECT_TRUE(answer->content == content);
    // The download replaced the FIFO by the cached file.
    EXPECT_TRUE(WaitUntil([&] {
        return std::filesystem::is_regular_file(fifo) && ReadFile(fifo) == Scrambled(content);
    }));
}

// The dictionary and the main movie lie unscrambled in the resource directory, where the update
// brought them up to date: a request for either, in any spelling, is answered from the file as it
// lies while it is as the update left it; once it has changed, from the content server. Neither
// is ever rewritten. The content server publishes other bytes here, so that the answer shows
// where it came from.
TEST_F(ResourceServerTest, UpdateFilesAreServedAsTheUpdateLeftThemAndNeverRewritten) {
    const std::string movie = "FWS" + Content(70000, 'g');
    const std::string dictionary = Content(700, 'd');
    WriteFile(cache.path() / "GameFrame.swf", movie);
    WriteFile(cache.path() / "hashdict.txt", dictionary);
    front.SetUpdateFiles({"hashdict.txt", "GameFrame.swf"});
    for (const auto& [name, content] : {std::pair{std::string("GameFrame.swf"), movie},
                                        std::pair{std::string("hashdict.txt"), dictionary},
                                        std::pair{std::string("./GameFrame.swf"), movie},
                                        std::pair{std::string(".//hashdict.txt"), dictionary}}) {
        SCOPED_TRACE(name);
        PublishResource(name, "published " + content);
        auto client = Connect();
        for (int32_t tag : {1, 2}) {
            auto answer = Get(*client, name, tag);
            ASSERT_TRUE(answer);
            EXPECT_FALSE(answer->failed);
            EXPECT_TRUE(answer->content == content);
        }
    }
    EXPECT_EQ(RequestsFor(nginx, "/content/GameFrame.swf"), 0);
    EXPECT_EQ(RequestsFor(nginx, "/content/hashdict.txt"), 0);

    const std::string changed = "FWS" + Content(500, 'h');
    WriteFile(cache.path() / "GameFrame.swf", changed);
    auto client = Connect();
    auto answer = Get(*client, "GameFrame.swf");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->content == "published " + movie);
    // Time for the file writer, should it have been given the body.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(ReadFile(cache.path() / "GameFrame.swf") == changed);
}

// A symbolic link inside the cache leads nowhere: neither a local directory set through it nor
// a name that passes through it reads or writes outside the cache.
TEST_F(ResourceServerTest, SymbolicLinksInTheCacheLeadNowhere) {
    TempDir outside;
    std::filesystem::create_directory_symlink(outside.path(), cache.path() / "link");
    PublishResource("x.dat", "x content");
    PublishResource("link/y.dat", "y content");
    WriteFile(outside.path() / "z.dat", Scrambled("z content"));
    Publish("link/z.dat", PublishedChecksum("link/z.dat", "z content"));
    // A link as the file itself, to a current file outside.
    std::filesystem::create_symlink(outside.path() / "z.dat", cache.path() / "direct.dat");
    Publish("direct.dat", PublishedChecksum("direct.dat", "z content"));

    auto client = Connect();
    ASSERT_TRUE(client->Send(
        ProtocolClient::SetAddressesPacket((cache.path() / "link").string(), "ftp://x/")));
    auto x = Get(*client, "x.dat");
    ASSERT_TRUE(x);
    EXPECT_EQ(x->content, "x content");
    EXPECT_TRUE(
        WaitUntil([&] { return ReadFile(cache.path() / "x.dat") == Scrambled("x content"); }));

    for (const char* name : {"link/y.dat", "link/z.dat", "direct.dat"}) {
        ASSERT_TRUE(client->Send(ProtocolClient::GetFilePacket(9, 0, 0, "t", name)));
    }
    // Answered in order after the refused ones: the server has handled them.
    auto after = Get(*client, "x.dat", 10);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->param1, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(client->ReadAvailable().empty());
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "x.dat"));
    EXPECT_FALSE(std::filesystem::exists(outside.path() / "y.dat"));
}

// A partial download in the cache (an earlier run ended in its middle) is never answered, also
// when the dictionary lists its name; the resource itself goes on from it: nginx sends only the
// rest, and the game gets the whole, which is then cached with its head scrambled.
TEST_F(ResourceServerTest, PartialFilesAreNeverAnsweredAndTheirDownloadsGoOnFromThem) {
    const std::string content = Content(200000, 'p');
    const std::string name = "maps/big.dat";
    PublishResource(name, content);
    const std::filesystem::path served = nginx.root() / "content" / name;
    struct stat info {};
    ASSERT_EQ(::stat(served.c_str(), &info), 0);
    char etag[64];
    std::snprintf(etag, sizeof etag, "\"%llx-%llx\"",
                  static_cast<unsigned long long>(info.st_mtime),
                  static_cast<unsigned long long>(info.st_size));
    constexpr size_t kKept = 120000;
    const std::filesystem::path cached = cache.path() / name;
    WriteFile(launcher::PartialPathFor(cached), content.substr(0, kKept));
    WriteFile(launcher::ValidatorPathFor(launcher::PartialPathFor(cached)), etag);
    Publish(name + ".partial", PublishedChecksum(name + ".partial", content.substr(0, kKept)));
    Publish(name + ".partial.validator",
            PublishedChecksum(name + ".partial.validator", std::string(etag)));

    auto client = Connect();
    for (const std::string& partial : {name + ".partial", name + ".partial.validator"}) {
        ASSERT_TRUE(client->Send(ProtocolClient::GetFilePacket(9, 0, 0, "t", partial)));
    }
    auto answer = Get(*client, name, 10);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->param1, 10);
    EXPECT_FALSE(answer->failed);
    EXPECT_TRUE(answer->content == content);
    EXPECT_TRUE(ReadFile(cached) == Scrambled(content));
    EXPECT_FALSE(std::filesystem::exists(launcher::PartialPathFor(cached)));
    EXPECT_FALSE(
        std::filesystem::exists(launcher::ValidatorPathFor(launcher::PartialPathFor(cached))));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(client->ReadAvailable().empty());
    ASSERT_EQ(LoggedRequestsFor(nginx, "/content/" + name), 1);
    EXPECT_EQ(RequestsFor(nginx, "/content/" + name + ".partial"), 0);
    const std::string log = ReadFile(nginx.accessLog());
    EXPECT_NE(log.find("GET /content/" + name + " HTTP/1.1\" 206 " +
                       std::to_string(content.size() - kKept) + " "),
              std::string::npos)
        << log;
}

// Requests for a missing file that arrive while it is being downloaded wait for that download:
// one download, and every request gets the answer with its own numbers and text.
TEST_F(ResourceServerTest, ParallelRequestsForAMissingFileMakeOneDownload) {
    std::string content = Content(kSlowFileBytes, 'q');
    WriteFile(nginx.root() / "slow" / "shared.dat", content);
    Restart(nginx.Url("/slow/"));
    Publish("shared.dat", PublishedChecksum("shared.dat", content));

    auto first = Connect();
    auto second = Connect();
    ASSERT_TRUE(first->Send(ProtocolClient::GetFilePacket(1, 10, 100, "one", "shared.dat")));
    ASSERT_TRUE(first->Send(ProtocolClient::GetFilePacket(2, 20, 200, "two", "shared.dat")));
    ASSERT_TRUE(second->Send(ProtocolClient::GetFilePacket(3, 30, 300, "three", "shared.dat")));
    const struct {
        ProtocolClient* client;
        int32_t param1;
        int32_t param3;
        const char* text;
    } expected[] = {{first.get(), 1, 100, "one"},
                    {first.get(), 2, 200, "two"},
                    {second.get(), 3, 300, "three"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.text);
        auto answer = e.client->ReadFileAnswer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->param1, e.param1);
        EXPECT_EQ(answer->param3, e.param3);
        EXPECT_EQ(answer->text, e.text);
        EXPECT_FALSE(answer->failed);
        EXPECT_TRUE(answer->content == content);
    }
    EXPECT_EQ(LoggedRequestsFor(nginx, "/slow/shared.dat"), 1);
}

}  // namespace
