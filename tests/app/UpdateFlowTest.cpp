#include "app/UpdateFlow.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

#include "app/LauncherApp.h"
#include "app/ResourceServerControl.h"
#include "common/Programs.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "net/HttpRequest.h"
#include "platform/Process.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"
#include "update/HashKey.h"

namespace {

namespace fs = std::filesystem;
using launcher::LauncherApp;
using launcher::RequestKind;
using launcher::UpdateFlow;
using testing_support::MakeZip;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using State = UpdateFlow::State;

constexpr RequestKind kGameInfo = RequestKind::GameInfo;
constexpr RequestKind kHashKey = RequestKind::HashKey;
constexpr RequestKind kHashDictZip = RequestKind::HashDictZip;
constexpr RequestKind kGameSwf = RequestKind::GameSwf;
constexpr RequestKind kAsyncNotify = RequestKind::AsyncNotify;

const char* const kTip1 = "提示: 开始分析资源..";
const char* const kTip2 = "提示: 正在更新游戏中(%d/4)...";
const char* const kTip4 = "提示: 连接服务器超时，请检查网络或者稍后尝试..";

std::string StepTip(int step) {
    return "提示: 正在更新游戏中(" + std::to_string(step) + "/4)...";
}

// Records what the flow asks of the resource server.
class FakeServer : public launcher::ResourceServerControl {
public:
    int StartServer(int firstPort) override {
        calls.push_back("StartServer " + std::to_string(firstPort));
        return startResult;
    }
    bool StartProcessing() override {
        calls.push_back("StartProcessing");
        return processingStarts;
    }
    bool LoadCheckDictionary(const fs::path& file) override {
        calls.push_back("LoadCheckDictionary " + file.string());
        return true;
    }
    void SetResourceDirectory(const fs::path& directory) override {
        calls.push_back("SetResourceDirectory " + directory.string());
    }
    void SetContentBaseUrl(const std::string& url) override {
        calls.push_back("SetContentBaseUrl " + url);
    }
    void SetUpdateFiles(const std::vector<std::string>& names) override {
        std::string call = "SetUpdateFiles";
        for (const std::string& name : names) {
            call += " " + name;
        }
        calls.push_back(call);
    }
    void StopServer() override { calls.push_back("StopServer"); }

    int startResult = 9898;
    bool processingStarts = true;
    std::vector<std::string> calls;
};

class RecordingFrontEnd : public launcher::FrontEnd {
public:
    void ShowMessage(const std::string& text, const std::string&) override {
        messages.push_back(text);
        if (whileShown) {
            whileShown();
        }
    }
    void RequestQuit() override {}
    void Post(std::function<void()>) override {}

    std::vector<std::string> messages;
    std::function<void()> whileShown;  // a message box's own loop
};

struct Sent {
    RequestKind kind;
    std::string url;
    fs::path bodyFile;
    std::shared_ptr<launcher::TransferProgress> progress;
};

struct Answer {
    RequestKind kind;
    int status;
    std::string body;
    std::string url;
    // The transfer ended without a libcurl error (a transfer cut short by a time limit keeps
    // the status it received).
    bool complete = true;
    // The file the request asked its body to go into, if any.
    fs::path bodyFile;
};

std::string GameInfo(const std::string& cdnUrl) {
    return "<?xml version=\"1.0\"?>\n<root><flashVars>sid=7&amp;lang=zh</flashVars><cdnUrl>" +
           cdnUrl + "</cdnUrl><asynUrl>http://game.test/notify?sid=7</asynUrl></root>";
}

// The flow with canned answers: requests are recorded instead of sent, and answers reach the
// flow through the application's routing when the flow dispatches.
class UpdateFlowTest : public ::testing::Test {
protected:
    UpdateFlowTest() {
        launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
        app.SetFrontEnd(&frontEnd);
        settings.connectPort = 9898;
        settings.tips = {kTip1, kTip2, "提示: 更新中出现错误，错误id为(%d)", kTip4,
                         "提示: 更新成功，正在进入游戏！"};
        settings.hashkey = "hashkey.txt";
        settings.hashdictzip = "hashdict.zip";
        settings.hashdicttxt = "hashdict.txt";
        settings.swf = "GameFrame.swf";
        settings.resourceDirectory = dir / "tarn_vuq/";
        settings.launcherPath = dir / "launcher";
        fs::create_directories(settings.resourceDirectory);
        launcher::AppendDictionaryRecord(dictionary, "ui/main.png", 1234);
        launcher::AppendDictionaryRecord(dictionary, "music/a.mp3", 99);
    }

    ~UpdateFlowTest() override { app.SetFrontEnd(nullptr); }

    void StartFlow(const std::string& gameUrl = "http://game.test/start") {
        flow.reset();
        sent.clear();
        flow = std::make_unique<UpdateFlow>(
            app, server, settings,
            [this](RequestKind kind, const std::string& url, const fs::path& bodyFile,
                   std::shared_ptr<launcher::TransferProgress> progress) {
                sent.push_back({kind, url, bodyFile, std::move(progress)});
            },
            [this] { DeliverQueued(); });
        flow->SetChangeCallback([this] { ++changes; });
        flow->SetGameUrl(gameUrl);
        flow->Start();
    }

    // Queues an answer to the latest request of the kind; the next dispatch delivers it.
    void Queue(RequestKind kind, int status, const std::string& body, bool complete = true) {
        queued.push_back({kind, status, body, Latest(kind), complete, LatestBodyFile(kind)});
    }
    // Answers at once, as when the HTTP client says an answer is ready.
    void Reply(RequestKind kind, int status, const std::string& body, bool complete = true) {
        Queue(kind, status, body, complete);
        flow->OnResponsesReady();
    }
    void DeliverQueued() {
        std::vector<Answer> due;
        due.swap(queued);
        for (const Answer& answer : due) {
            launcher::CCurlHttpResponse response(std::make_unique<launcher::CCurlHttpRequest>());
            response.request->tag = static_cast<int>(answer.kind);
            response.request->url = answer.url;
            response.statusCode = answer.status;
            response.succeeded = answer.complete && answer.status == 200;
            if (answer.bodyFile.empty()) {
                response.body.assign(answer.body.begin(), answer.body.end());
            } else {
                // As the HTTP client does: the body in the file, which only a success leaves.
                response.request->bodyFile = answer.bodyFile;
                if (response.succeeded) {
                    WriteFile(answer.bodyFile, answer.body);
                }
                response.bodyFileLength = answer.body.size();
                response.bodyFileCrc = launcher::ContentCrc(answer.body.data(), answer.body.size());
            }
            app.OnHttpComplete(&response);
        }
    }

    std::string Latest(RequestKind kind) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->kind == kind) {
                return it->url;
            }
        }
        ADD_FAILURE() << "no request of kind " << static_cast<int>(kind);
        return {};
    }
    std::shared_ptr<launcher::TransferProgress> LatestProgress(RequestKind kind) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->kind == kind) {
                return it->progress;
            }
        }
        return nullptr;
    }
    fs::path LatestBodyFile(RequestKind kind) const {
        for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
            if (it->kind == kind) {
                return it->bodyFile;
            }
        }
        return {};
    }
    int Count(RequestKind kind) const {
        return static_cast<int>(
            std::count_if(sent.begin(), sent.end(), [&](const Sent& s) { return s.kind == kind; }));
    }

    int32_t Checksum(const std::string& name, const std::string& data) const {
        return launcher::ComputeChecksum(name, data.data(), data.size(), false);
    }
    std::string HashKeyFor(const std::string& movie, const std::string& dictionaryBytes) const {
        return launcher::FormatHashKey(Checksum(settings.swf, movie),
                                       Checksum(settings.hashdicttxt, dictionaryBytes));
    }
    fs::path Resource(const std::string& name) const { return settings.resourceDirectory / name; }

    // Through the game information and the hash key of a fresh cache: both downloads asked for.
    void ReachDownloads() {
        StartFlow();
        Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
        Reply(kHashKey, 200, HashKeyFor(movie, dictionary));
        ASSERT_EQ(Count(kHashDictZip), 1);
        ASSERT_EQ(Count(kGameSwf), 1);
    }

    TempDir dir;
    FakeServer server;
    RecordingFrontEnd frontEnd;
    LauncherApp app{server};
    launcher::UpdateFlowSettings settings;
    std::string dictionary;
    const std::string movie = std::string("FWS\x08", 4) + std::string(300, 'm');
    std::vector<Sent> sent;
    std::vector<Answer> queued;
    int changes = 0;
    std::unique_ptr<UpdateFlow> flow;
};

TEST_F(UpdateFlowTest, AsksForTheGameInformationWithThePortAndTheClientVersion) {
    const struct {
        std::string gameUrl;
        std::string requested;
    } cases[] = {
        {"http://game.test/start", "http://game.test/start?connectPort=9898&clientversionz=2"},
        {"http://game.test/start?sid=1&x=%41",
         "http://game.test/start?sid=1&x=%41&connectPort=9898&clientversionz=2"},
    };
    for (const auto& c : cases) {
        StartFlow(c.gameUrl);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, kGameInfo);
        EXPECT_EQ(sent[0].url, c.requested);
        EXPECT_EQ(flow->GameUrl(), c.requested);
        EXPECT_EQ(flow->Port(), 9898);
        EXPECT_EQ(flow->StatusText(), kTip1);
        EXPECT_EQ(flow->Progress(), 0);
        EXPECT_EQ(flow->GetState(), State::kRunning);
    }
    EXPECT_EQ(server.calls, (std::vector<std::string>{"StartServer 9898", "StartServer 9898"}));
    EXPECT_TRUE(frontEnd.messages.empty());
}

TEST_F(UpdateFlowTest, StopsWhenNoPortCanBeBound) {
    const struct {
        int connectPort;
        int startResult;
        bool serverAsked;
    } cases[] = {{9898, -1, true}, {9898, -2, true}, {0, 0, false}};
    for (const auto& c : cases) {
        server.calls.clear();
        frontEnd.messages.clear();
        settings.connectPort = c.connectPort;
        server.startResult = c.startResult;
        StartFlow();
        EXPECT_EQ(server.calls.size(), c.serverAsked ? 1u : 0u) << c.connectPort;
        EXPECT_EQ(frontEnd.messages, std::vector<std::string>{"Bind port fail"});
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(flow->GetState(), State::kStopped);
        EXPECT_TRUE(flow->IsWindowOpen());
    }
}

// While the dictionary and the movie download, each tick shows their bytes of the total and moves
// the bar through their steps; the line goes once they have arrived.
TEST_F(UpdateFlowTest, ShowsTheDownloadsAsTheyArrive) {
    StartFlow();
    Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
    Reply(kHashKey, 200, HashKeyFor(movie, dictionary));
    ASSERT_EQ(flow->Progress(), 500);

    const auto dictionaryProgress = LatestProgress(kHashDictZip);
    const auto movieProgress = LatestProgress(kGameSwf);
    ASSERT_TRUE(dictionaryProgress && movieProgress);
    dictionaryProgress->total = 1024;
    dictionaryProgress->received = 1024;
    movieProgress->total = 50 * 1024 * 1024;
    movieProgress->received = 10 * 1024 * 1024;
    const int changesBefore = changes;
    flow->OnTimer();
    EXPECT_GT(changes, changesBefore);
    EXPECT_EQ(flow->Progress(), 500 + 250 + 50);
    EXPECT_TRUE(flow->DownloadText().starts_with("10.0/50.0 MiB")) << flow->DownloadText();

    Reply(kHashDictZip, 200, MakeZip({{"hashdict.txt", dictionary}}));
    EXPECT_EQ(flow->Progress(), 750 + 50);
    Reply(kGameSwf, 200, movie);
    EXPECT_EQ(flow->DownloadText(), "");
    EXPECT_EQ(flow->Progress(), 1000);
}

TEST(UpdateFlowText, ADownloadReadsAsBytesOfTheTotalSpeedAndTimeLeft) {
    constexpr uint64_t kMiB = 1024 * 1024;
    const struct {
        uint64_t received;
        uint64_t total;
        double speed;
        const char* text;
    } cases[] = {
        {0, 0, 0, "0 B"},
        {1536, 0, 0, "1.5 KiB"},
        {12 * kMiB, 50 * kMiB, 0, "12.0/50.0 MiB"},
        {12 * kMiB, 50 * kMiB, 2.0 * kMiB, "12.0/50.0 MiB, 2.0 MiB/s, 19 s left"},
        {12 * kMiB, 0, 2.0 * kMiB, "12.0 MiB, 2.0 MiB/s"},
        {512 * 1024, 50 * kMiB, 0, "512.0 KiB/50.0 MiB"},
        {0, 50 * kMiB, 100 * 1024, "0 B/50.0 MiB, 100.0 KiB/s, 9 min left"},
        {0, 3ull * 1024 * kMiB, 100 * 1024, "0 B/3.0 GiB, 100.0 KiB/s, 8 h 45 min left"},
        {50 * kMiB, 50 * kMiB, 2.0 * kMiB, "50.0/50.0 MiB, 2.0 MiB/s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateFlow::FormatDownload(c.received, c.total, c.speed), c.text);
    }
}

// The whole update of an empty cache: every request, status text and bar position, the files
// written, and the hand-over to the resource server right after the last answer's dispatch.
TEST_F(UpdateFlowTest, BringsAnEmptyCacheUpToDate) {
    StartFlow();
    Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
    EXPECT_EQ(Latest(kAsyncNotify), "http://game.test/notify?sid=7");
    EXPECT_TRUE(std::regex_match(Latest(kHashKey),
                                 std::regex(R"(http://cdn\.test/res/hashkey\.txt\?-?\d+)")))
        << Latest(kHashKey);
    EXPECT_EQ(app.GetCdnBase(), "http://cdn.test/res/");
    EXPECT_EQ(app.GetFlashVars(), "sid=7&lang=zh");
    EXPECT_EQ(flow->StatusText(), StepTip(1));
    EXPECT_EQ(flow->Progress(), 250);

    Reply(kHashKey, 200, HashKeyFor(movie, dictionary));
    const std::string tick = Latest(kHashDictZip).substr(Latest(kHashDictZip).find('?'));
    EXPECT_TRUE(std::regex_match(tick, std::regex(R"(\?-?\d+)"))) << tick;
    EXPECT_EQ(Latest(kHashDictZip), "http://cdn.test/res/hashdict.zip" + tick);
    EXPECT_EQ(Latest(kGameSwf), "http://cdn.test/res/GameFrame.swf" + tick);
    EXPECT_EQ(flow->StatusText(), StepTip(2));
    EXPECT_EQ(flow->Progress(), 500);

    // The dictionary's entry name differs from the configured one in case only.
    const std::string zip = MakeZip({{"readme.txt", "x"}, {"HashDict.TXT", dictionary}});
    Reply(kHashDictZip, 200, zip);
    EXPECT_EQ(ReadFile(Resource("hashdict.txt")), dictionary);
    EXPECT_EQ(flow->StatusText(), StepTip(3));
    EXPECT_EQ(flow->Progress(), 750);
    EXPECT_EQ(flow->GetState(), State::kRunning);

    server.calls.clear();
    Queue(kGameSwf, 200, movie);
    EXPECT_EQ(flow->GetState(), State::kRunning);
    flow->OnResponsesReady();
    EXPECT_EQ(ReadFile(Resource("GameFrame.swf")), movie);
    EXPECT_EQ(flow->StatusText(), StepTip(4));
    EXPECT_EQ(flow->Progress(), 1000);
    EXPECT_EQ(flow->BytesReceived(), zip.size() + movie.size());
    EXPECT_EQ(flow->GetState(), State::kFinished);
    // The server knows the update's own files and where they lie before it serves a request:
    // a request for the movie meanwhile would otherwise cache it over, scrambled.
    EXPECT_EQ(server.calls, (std::vector<std::string>{
                                "SetUpdateFiles hashdict.txt GameFrame.swf",
                                "SetResourceDirectory " + settings.resourceDirectory.string(),
                                "SetContentBaseUrl http://cdn.test/res/",
                                "StartProcessing",
                                "LoadCheckDictionary " + Resource("hashdict.txt").string(),
                            }));
    EXPECT_TRUE(frontEnd.messages.empty());
    EXPECT_EQ(sent.size(), 5u);

    // A late answer finds the flow no longer taking answers.
    const int changesBefore = changes;
    Queue(kGameInfo, 200, GameInfo("http://other.test/"));
    DeliverQueued();
    EXPECT_EQ(app.GetCdnBase(), "http://cdn.test/res/");
    EXPECT_EQ(sent.size(), 5u);
    EXPECT_EQ(changes, changesBefore);
}

TEST_F(UpdateFlowTest, FinishesWithoutDownloadsWhenTheCacheIsCurrent) {
    WriteFile(Resource("hashdict.txt"), dictionary);
    WriteFile(Resource("GameFrame.swf"), movie);
    StartFlow();
    Reply(kGameInfo, 200, GameInfo("http://cdn.test/res/"));
    Queue(kHashKey, 200, HashKeyFor(movie, dictionary));
    flow->OnResponsesReady();
    EXPECT_EQ(Count(kHashDictZip), 0);
    EXPECT_EQ(Count(kGameSwf), 0);
    EXPECT_EQ(flow->StatusText(), StepTip(4));
    EXPECT_EQ(flow->Progress(), 1000);
    EXPECT_EQ(flow->GetState(), State::kFinished);
}

// The checksums of the files the update brought are recorded beside the resource folder; the
// next start trusts the record while a file's stamp is unchanged (so a record naming another
// movie's checksum is believed without reading the file) and reads the file once it changed.
TEST_F(UpdateFlowTest, TheNextStartTakesTheChecksumsOfUnchangedFilesFromTheRecord) {
    ReachDownloads();
    Reply(kHashDictZip, 200, MakeZip({{"hashdict.txt", dictionary}}));
    Reply(kGameSwf, 200, movie);
    ASSERT_EQ(flow->GetState(), State::kFinished);
    const fs::path record = dir / "tarn_vuq.checksums";
    std::string text = ReadFile(record);
    auto crcText = [](int32_t checksum) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(checksum));
        return std::string(hex);
    };
    const std::string movieCrc = crcText(Checksum(settings.swf, movie));
    ASSERT_NE(text.find(crcText(Checksum(settings.hashdicttxt, dictionary))), std::string::npos)
        << text;
    ASSERT_NE(text.find(movieCrc), std::string::npos) << text;

    // Another start: nothing is remembered but what the record holds.
    launcher::ContentCrcCache::Instance().Forget(Resource("hashdict.txt"));
    launcher::ContentCrcCache::Instance().Forget(Resource("GameFrame.swf"));
    const std::string otherMovie = movie + "v2";
    text.replace(text.find(movieCrc), movieCrc.size(), crcText(Checksum(settings.swf, otherMovie)));
    WriteFile(record, text);
    StartFlow();
    Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
    Reply(kHashKey, 200, HashKeyFor(otherMovie, dictionary));
    EXPECT_EQ(Count(kGameSwf), 0);
    EXPECT_EQ(flow->GetState(), State::kFinished);

    WriteFile(Resource("GameFrame.swf"), movie);
    StartFlow();
    Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
    Reply(kHashKey, 200, HashKeyFor(otherMovie, dictionary));
    EXPECT_EQ(Count(kHashDictZip), 0);
    EXPECT_EQ(Count(kGameSwf), 1);
}

TEST_F(UpdateFlowTest, DownloadsOnlyTheFileThatIsStale) {
    for (bool dictionaryCurrent : {true, false}) {
        SCOPED_TRACE(dictionaryCurrent ? "dictionary current" : "movie current");
        fs::remove(Resource("hashdict.txt"));
        fs::remove(Resource("GameFrame.swf"));
        WriteFile(Resource(dictionaryCurrent ? "hashdict.txt" : "GameFrame.swf"),
                  dictionaryCurrent ? dictionary : movie);
        StartFlow();
        Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
        Reply(kHashKey, 200, HashKeyFor(movie, dictionary));
        EXPECT_EQ(Count(kHashDictZip), dictionaryCurrent ? 0 : 1);
        EXPECT_EQ(Count(kGameSwf), dictionaryCurrent ? 1 : 0);
        EXPECT_EQ(flow->Progress(), 750);
        EXPECT_EQ(flow->StatusText(), StepTip(dictionaryCurrent ? 3 : 4));
        EXPECT_EQ(flow->GetState(), State::kRunning);
    }
}

// A failed download shows tip 4 with the URL unchanged when no answer came (or it was cut off),
// what the server answered otherwise, and is sent again at the next timer tick, not straight
// away.
TEST_F(UpdateFlowTest, SendsAFailedDownloadAgainAtTheNextTick) {
    const struct {
        RequestKind kind;
        int status;
        int position;
    } cases[] = {
        {kHashKey, 0, 500},       {kHashKey, 200, 500}, {kHashDictZip, 0, 500},
        {kHashDictZip, 503, 500}, {kGameSwf, 0, 750},   {kGameSwf, 200, 750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("kind " + std::to_string(static_cast<int>(c.kind)) + " status " +
                     std::to_string(c.status));
        StartFlow();
        Reply(kGameInfo, 200, GameInfo("http://cdn.test/res%20x"));
        if (c.kind != kHashKey) {
            Reply(kHashKey, 200, HashKeyFor(movie, dictionary));
        }
        const std::string url = Latest(c.kind);
        Reply(c.kind, c.status, "");
        // The address is the log's, not the window's.
        EXPECT_EQ(flow->StatusText(),
                  c.status == 503 ? std::string("The server answered with an error.") : kTip4);
        EXPECT_EQ(flow->Progress(), c.position);
        EXPECT_EQ(Count(c.kind), 1);
        flow->OnTimer();
        EXPECT_EQ(Count(c.kind), 2);
        EXPECT_EQ(Latest(c.kind), url);
        EXPECT_EQ(flow->GetState(), State::kRunning);
        EXPECT_TRUE(frontEnd.messages.empty());
    }
}

// Only a complete transfer with status 200 whose checksum is the hash key's is the dictionary or
// the movie: a body cut short, an error page or another file is a failed step, sent again, and
// nothing is written.
TEST_F(UpdateFlowTest, AcceptsOnlyAWholeDownloadWithThePublishedChecksum) {
    const std::string zip = MakeZip({{"hashdict.txt", dictionary}});
    const struct {
        const char* what;
        RequestKind kind;
        int status;
        std::string body;
        bool complete;
        int position;
    } cases[] = {
        {"movie cut short", kGameSwf, 200, movie.substr(0, 100), false, 750},
        {"movie whole but cut by the time limit", kGameSwf, 200, movie, false, 750},
        {"error page", kGameSwf, 404, "FWS <html>404 Not Found</html>", true, 750},
        {"another movie", kGameSwf, 200, movie + "x", true, 750},
        {"dictionary cut short", kHashDictZip, 200, zip, false, 500},
        {"another dictionary", kHashDictZip, 200, MakeZip({{"hashdict.txt", dictionary + "x"}}),
         true, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReachDownloads();
        const std::string url = Latest(c.kind);
        Reply(c.kind, c.status, c.body, c.complete);
        const std::string tip = c.status == 404 ? "The server answered with an error."
                                : c.complete    ? "Not the content the hash key lists."
                                                : kTip4;
        EXPECT_EQ(flow->StatusText(), tip);
        EXPECT_EQ(flow->Progress(), c.position);
        EXPECT_FALSE(fs::exists(Resource("GameFrame.swf")));
        EXPECT_FALSE(fs::exists(Resource("hashdict.txt")));
        // The movie comes into a partial file beside its place, which a wrong download does not
        // keep.
        EXPECT_EQ(LatestBodyFile(kGameSwf), Resource("GameFrame.swf.partial"));
        EXPECT_FALSE(fs::exists(Resource("GameFrame.swf.partial")));
        flow->OnTimer();
        EXPECT_EQ(Count(c.kind), 2);
        EXPECT_EQ(Latest(c.kind), url);
        EXPECT_EQ(flow->GetState(), State::kRunning);
        EXPECT_TRUE(frontEnd.messages.empty());

        // The copy sent again is the right one.
        Reply(c.kind, 200, c.kind == kGameSwf ? movie : zip);
        EXPECT_EQ(flow->StatusText(), StepTip(static_cast<int>(c.kind)));
        EXPECT_FALSE(fs::exists(Resource("GameFrame.swf.partial")));
        fs::remove(Resource("GameFrame.swf"));
        fs::remove(Resource("hashdict.txt"));
    }
}

// A server that keeps publishing a file that does not match its hash key stops the flow with a
// message after a few resends, instead of downloading it for ever.
TEST_F(UpdateFlowTest, StopsWhenTheServerKeepsSendingAnotherFile) {
    const struct {
        RequestKind kind;
        std::string body;
        std::string message;
    } cases[] = {
        {kGameSwf, movie + "x", "swf checksum error"},
        {kHashDictZip, MakeZip({{"hashdict.txt", dictionary + "x"}}), "hashdict checksum error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        frontEnd.messages.clear();
        ReachDownloads();
        for (int i = 0; i <= UpdateFlow::kMaxChecksumResends; ++i) {
            EXPECT_EQ(flow->GetState(), State::kRunning);
            Reply(c.kind, 200, c.body);
            flow->OnTimer();
        }
        EXPECT_EQ(Count(c.kind), 1 + UpdateFlow::kMaxChecksumResends);
        EXPECT_EQ(flow->GetState(), State::kStopped);
        EXPECT_EQ(frontEnd.messages, std::vector<std::string>{c.message});
        EXPECT_FALSE(fs::exists(Resource("GameFrame.swf")));
        EXPECT_FALSE(fs::exists(Resource("hashdict.txt")));
    }
}

// The failure names the address, but never the login ticket in its query.
// Failed requests come back after pauses that double from one tick to about a minute, each a
// quarter longer or shorter at random; each kind of request counts its own failures, and an
// answer ends them.
TEST_F(UpdateFlowTest, FailedRequestsComeBackAfterGrowingPauses) {
    StartFlow();
    Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
    const auto ticksUntilAskedAgain = [&](RequestKind kind) {
        const int asked = Count(kind);
        Reply(kind, 0, "");
        int ticks = 0;
        while (Count(kind) == asked && ticks < 200) {
            flow->OnTimer();
            ++ticks;
        }
        return ticks;
    };
    for (int failure = 1; failure <= 9; ++failure) {
        const int ticks = ticksUntilAskedAgain(kHashKey);
        const int base = std::min(UpdateFlow::kLongestResendPauseTicks, 1 << (failure - 1));
        EXPECT_GE(ticks, std::max(1, base - base / 4)) << failure;
        EXPECT_LE(ticks, base + base / 4) << failure;
    }
    Reply(kHashKey, 200, HashKeyFor(movie, dictionary));
    EXPECT_EQ(ticksUntilAskedAgain(kHashDictZip), 1);
    EXPECT_EQ(ticksUntilAskedAgain(kHashDictZip), 2);
    EXPECT_EQ(flow->GetState(), State::kRunning);
}

// A game server that cannot be reached (or answers nothing) is asked again after growing pauses
// for as long as the window is open, and the update goes on by itself once it answers. The tip
// says so without the address, which carries the login ticket.
TEST_F(UpdateFlowTest, AsksForTheGameInformationAgainUntilTheServerAnswers) {
    for (int status : {0, 200}) {
        SCOPED_TRACE(status);
        StartFlow("http://game.test/start?ticket=T0PS3CRET");
        int previousPause = 0;
        for (int failure = 1; failure <= 8; ++failure) {
            Reply(kGameInfo, status, "");
            EXPECT_EQ(flow->StatusText(), kTip4);
            EXPECT_EQ(flow->Progress(), 250);
            EXPECT_EQ(flow->GetState(), State::kRunning);
            const int asked = Count(kGameInfo);
            int pause = 0;
            while (Count(kGameInfo) == asked && pause < 2 * UpdateFlow::kLongestResendPauseTicks) {
                flow->OnTimer();
                ++pause;
            }
            EXPECT_EQ(Count(kGameInfo), asked + 1);
            EXPECT_GE(pause, previousPause / 2) << failure;
            previousPause = pause;
        }
        EXPECT_GE(previousPause, UpdateFlow::kLongestResendPauseTicks * 3 / 4);
        Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
        EXPECT_EQ(flow->StatusText(), StepTip(1));
        EXPECT_EQ(Count(kHashKey), 1);
        EXPECT_TRUE(frontEnd.messages.empty());
    }
}

TEST_F(UpdateFlowTest, AsksForTheGameInformationAgainAtMost21Times) {
    for (const char* body : {"<html><body>maintenance</body></html>", "not xml <<"}) {
        SCOPED_TRACE(body);
        StartFlow();
        while (flow->GetState() == State::kRunning && Count(kGameInfo) < 100) {
            Reply(kGameInfo, 200, body);
            const int asked = Count(kGameInfo);
            for (int tick = 0; tick < 2 * UpdateFlow::kLongestResendPauseTicks &&
                               flow->GetState() == State::kRunning && Count(kGameInfo) == asked;
                 ++tick) {
                flow->OnTimer();
            }
        }
        EXPECT_EQ(Count(kGameInfo), 1 + UpdateFlow::kMaxGameInfoResends);
        EXPECT_EQ(flow->GetState(), State::kStopped);
        // An answer came: the server can be reached.
        EXPECT_EQ(flow->StatusText(), "The server's answer is not what the launcher expected.");
        EXPECT_EQ(flow->Progress(), 250);
        EXPECT_EQ(Count(kHashKey), 0);
    }
}

TEST_F(UpdateFlowTest, StopsOnGameInformationWithoutAValue) {
    const std::string values[] = {
        "<cdnUrl>http://c/</cdnUrl><asynUrl>http://a/</asynUrl>",
        "<flashVars>v</flashVars><asynUrl>http://a/</asynUrl>",
        "<flashVars>v</flashVars><cdnUrl>http://c/</cdnUrl>",
        "<flashVars>v</flashVars><cdnUrl></cdnUrl><asynUrl>http://a/</asynUrl>",
        "<flashVars>v</flashVars><cdnUrl><b>http://c/</b></cdnUrl><asynUrl>http://a/</asynUrl>",
    };
    for (const std::string& inner : values) {
        SCOPED_TRACE(inner);
        frontEnd.messages.clear();
        StartFlow();
        Reply(kGameInfo, 200, "<root>" + inner + "</root>");
        EXPECT_EQ(frontEnd.messages, std::vector<std::string>{"xml param error"});
        EXPECT_EQ(flow->GetState(), State::kStopped);
        EXPECT_EQ(sent.size(), 1u);
        EXPECT_EQ(app.GetCdnBase(), "");
    }
}

TEST_F(UpdateFlowTest, MakesTheContentBaseEndInASlash) {
    const struct {
        std::string cdnUrl;
        std::string cdnBase;
        std::string hashKeyUrl;  // up to the "?"
        std::vector<std::string> messages;
    } cases[] = {
        {"http://c.test/r", "http://c.test/r/", "http://c.test/r/hashkey.txt", {}},
        {"http://c.test/r/", "http://c.test/r/", "http://c.test/r/hashkey.txt", {}},
        {"http://c.test/r\\", "http://c.test/r/", "http://c.test/r\\/hashkey.txt", {}},
        // Too short to be an address: reported, not stored, but the hash key is still asked.
        {"x", "", "x/hashkey.txt", {"cdn address is nill"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cdnUrl);
        frontEnd.messages.clear();
        server.calls.clear();
        LauncherApp fresh(server);
        fresh.SetFrontEnd(&frontEnd);
        flow.reset();
        sent.clear();
        UpdateFlow own(
            fresh, server, settings,
            [this](RequestKind kind, const std::string& url, const fs::path& bodyFile,
                   std::shared_ptr<launcher::TransferProgress> progress) {
                sent.push_back({kind, url, bodyFile, std::move(progress)});
            },
            [] {});
        own.SetGameUrl("http://game.test/");
        own.Start();
        launcher::CCurlHttpResponse response(std::make_unique<launcher::CCurlHttpRequest>());
        response.request->tag = static_cast<int>(kGameInfo);
        response.statusCode = 200;
        const std::string body = GameInfo(c.cdnUrl);
        response.body.assign(body.begin(), body.end());
        fresh.OnHttpComplete(&response);
        EXPECT_EQ(fresh.GetCdnBase(), c.cdnBase);
        EXPECT_EQ(Latest(kHashKey).substr(0, Latest(kHashKey).find('?')), c.hashKeyUrl);
        EXPECT_EQ(frontEnd.messages, c.messages);
        const bool handedOver = std::find(server.calls.begin(), server.calls.end(),
                                          "SetContentBaseUrl " + c.cdnBase) != server.calls.end();
        EXPECT_EQ(handedOver, !c.cdnBase.empty());
        fresh.SetFrontEnd(nullptr);
    }
}

TEST_F(UpdateFlowTest, ReadsAnyAnsweredHashKeyPage) {
    const struct {
        std::string body;
        bool stops;
    } cases[] = {
        {"<html>404NotFound</html>", true},
        {"12345", true},
        {"12345   ", true},
        // An error page with blanks reads as numbers: the files are downloaded.
        {"<html> 404 Not Found </html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        StartFlow();
        Reply(kGameInfo, 200, GameInfo("http://cdn.test/res"));
        Reply(kHashKey, 404, c.body);
        EXPECT_EQ(flow->GetState(), c.stops ? State::kStopped : State::kRunning);
        EXPECT_EQ(Count(kHashDictZip), c.stops ? 0 : 1);
        EXPECT_EQ(Count(kGameSwf), c.stops ? 0 : 1);
        EXPECT_EQ(flow->Progress(), 500);
        EXPECT_EQ(flow->StatusText(), StepTip(2));
    }
}

TEST_F(UpdateFlowTest, StopsOnADictionaryArchiveWithoutTheDictionary) {
    const struct {
        std::string body;
        std::string message;
    } cases[] = {
        {"PK but no archive", "hashdict OpenZip fail"},
        {MakeZip({{"other.txt", "data"}}), "hashdict not found"},
        {MakeZip({{"hashdict.txt", ""}}), "hashdict not found"},
        {MakeZip({{"hashdict.txt.bak", "data"}}), "hashdict not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        frontEnd.messages.clear();
        ReachDownloads();
        Reply(kHashDictZip, 200, c.body);
        EXPECT_EQ(frontEnd.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(flow->GetState(), State::kStopped);
        EXPECT_FALSE(fs::exists(Resource("hashdict.txt")));
        flow->OnTimer();
        EXPECT_EQ(Count(kHashDictZip), 1);
    }
}

// A file that cannot be written (a full disk, say) is a disk problem: reported with its path and
// the system's reason, not with the network tip; the download is kept and only the write is
// tried again, after pauses that grow, until the file is in place.
TEST_F(UpdateFlowTest, RetriesTheWriteOfADownloadWhoseFileCannotBeWritten) {
    const struct {
        RequestKind kind;
        std::string name;
        int position;
    } cases[] = {{kHashDictZip, "hashdict.txt", 500}, {kGameSwf, "GameFrame.swf", 750}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body =
            c.kind == kGameSwf ? movie : MakeZip({{"hashdict.txt", dictionary}});
        // A folder of that name, not empty, stands where the file goes.
        WriteFile(Resource(c.name) / "occupied", "");
        ReachDownloads();
        Reply(c.kind, 200, body);
        // The rename onto the folder fails with the system's reason: "is a directory" here,
        // access denied (5) on Windows.
#ifdef _WIN32
        const std::string reason = std::system_category().message(5);
#else
        const std::string reason = std::system_category().message(EISDIR);
#endif
        EXPECT_EQ(flow->StatusText(), Resource(c.name).string() + ": " + reason);
        EXPECT_EQ(flow->Progress(), c.position);
        // Tried again at the next tick, then after a longer pause; never downloaded again.
        flow->OnTimer();
        flow->OnTimer();
        EXPECT_EQ(flow->StatusText(), Resource(c.name).string() + ": " + reason);

        fs::remove_all(Resource(c.name));
        for (int tick = 0; tick < 8 && !fs::exists(Resource(c.name)); ++tick) {
            flow->OnTimer();
        }
        EXPECT_EQ(ReadFile(Resource(c.name)), c.kind == kGameSwf ? movie : dictionary);
        EXPECT_EQ(flow->StatusText(), StepTip(static_cast<int>(c.kind)));
        EXPECT_EQ(Count(c.kind), 1);
        fs::remove(Resource(c.name));
    }
}

TEST_F(UpdateFlowTest, DoesNotReportSuccessWhenTheServerCannotServe) {
    server.processingStarts = false;
    WriteFile(Resource("hashdict.txt"), dictionary);
    WriteFile(Resource("GameFrame.swf"), movie);
    StartFlow();
    Reply(kGameInfo, 200, GameInfo("http://cdn.test/res/"));
    Reply(kHashKey, 200, HashKeyFor(movie, dictionary));
    EXPECT_EQ(flow->GetState(), State::kStopped);
    EXPECT_EQ(server.calls.back(), "StartProcessing");
}

// The launcher started again runs at this launcher's priority, not in the background.
TEST_F(UpdateFlowTest, CloseButtonStartsTheLauncherAgainAndTakesNoMoreAnswers) {
    if (launcher::platform::NativeScriptKind() != launcher::platform::ScriptKind::kShell) {
        GTEST_SKIP() << "the launcher started again is a shell script here: POSIX only";
    }
    const fs::path marker = dir / "restarted";
    WriteFile(settings.launcherPath,
              "#!/bin/sh\necho \"$# $(nice)\" > '" + marker.string() + "'\n");
    fs::permissions(settings.launcherPath, fs::perms::owner_all);
    StartFlow();
    flow->CloseAndRestart();
    EXPECT_EQ(flow->GetState(), State::kClosed);
    EXPECT_FALSE(flow->IsWindowOpen());
    ASSERT_TRUE(
        testing_support::FileComesToHold(marker, "0 " + testing_support::OwnNiceValue() + "\n"));

    Queue(kGameInfo, 200, GameInfo("http://cdn.test/res"));
    DeliverQueued();
    flow->OnTimer();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(app.GetCdnBase(), "");
}

// A message box runs a loop of its own, whose timer may call the flow again while the answer
// that showed it is still being handled: the nested call must not dispatch.
TEST_F(UpdateFlowTest, MessageBoxLoopDoesNotDispatchAgain) {
    StartFlow();
    int nestedCalls = 0;
    frontEnd.whileShown = [&] {
        ++nestedCalls;
        Queue(kGameInfo, 200, "late");
        flow->OnTimer();
        flow->OnResponsesReady();
    };
    Reply(kGameInfo, 200, "<root><flashVars>v</flashVars></root>");
    EXPECT_EQ(nestedCalls, 1);
    EXPECT_EQ(queued.size(), 1u);  // left for the next dispatch
    frontEnd.whileShown = nullptr;
}

TEST(UpdateFlowStatusText, FormatsTheStepIntoTheTip) {
    const struct {
        std::string tip;
        int step;
        std::string text;
    } cases[] = {
        {kTip2, 3, StepTip(3)},
        {"Updating the game (%d/4)...", 1, "Updating the game (1/4)..."},
        {"no number", 2, "no number"},
        {"100%% done, step %d", 4, "100% done, step 4"},
        // Only the first %d is a conversion; anything else stays as written.
        {"%s %d %d %x %", 2, "%s 2 %d %x %"},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UpdateFlow::FormatStepTip(c.tip, c.step), c.text) << c.tip;
    }
}

}  // namespace
