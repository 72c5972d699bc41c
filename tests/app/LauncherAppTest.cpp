/*
 * Tests how LauncherApp routes HTTP answers to the update window's handler. Requests made with
 * SubmitRequest go through the CCurlHttpClient singleton, here to a local Nginx. The test thread
 * itself calls DispatchResponses, which feeds finished answers to OnHttpComplete. OnHttpComplete
 * passes them to the handler set by SetUpdateResponseHandler, keeping only some RequestKind
 * values. Other tests call OnHttpComplete directly to cover missing requests, a cleared handler
 * and nested delivery, and one checks that the update script runs at most once.
 */
#include "app/LauncherApp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "common/Nginx.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "net/CurlHttpClient.h"

namespace {

namespace fs = std::filesystem;
using launcher::CCurlHttpClient;
using launcher::CCurlHttpResponse;
using launcher::LauncherApp;
using launcher::RequestKind;
using testing_support::Nginx;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// One handler call as recorded by a test. operator< compares the kind only, so sorting puts
// records in enum order. Each kind is requested once, so no ties arise.
struct Received {
    RequestKind kind;
    int status;
    std::string body;
    std::string url;
    bool operator<(const Received& other) const { return kind < other.kind; }
    bool operator==(const Received& other) const {
        return std::tie(kind, status, body, url) ==
               std::tie(other.kind, other.status, other.body, other.url);
    }
};

// Lets gtest print a Received in failure messages, with the kind shown as its number.
void PrintTo(const Received& r, std::ostream* out) {
    *out << "{" << static_cast<int>(r.kind) << ", " << r.status << ", \"" << r.body << "\", "
         << r.url << "}";
}

// Answers of every kind the self-updater does not take reach the update window's handler with
// their status, whatever it is; the self-updater's kinds never do.
TEST(LauncherAppTest, RoutesAnswersByKind) {
    Nginx nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    WriteFile(nginx.root() / "info.xml", "<root/>");
    WriteFile(nginx.root() / "version.txt", "9.9");

    LauncherApp app;
    std::mutex mutex;
    std::vector<Received> received;
    app.SetUpdateResponseHandler([&](RequestKind kind, int status, bool, const uint8_t* body,
                                     size_t length, const launcher::DownloadedFile*,
                                     const std::string& url, launcher::TransferFailure) {
        // The lock guards received for as long as the handler may still be called; received is
        // read only after Shutdown.
        std::lock_guard guard(mutex);
        received.push_back({kind, status, std::string(body, body + length), url});
    });
    CCurlHttpClient* client = CCurlHttpClient::GetInstance();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(client->Start());
    std::atomic<int> ready{0};
    // ready counts the responses the client reports ready, failed ones included. Waiting until it
    // equals the number of requests means every transfer has finished.
    client->AddResponseReadyListener([&] { ++ready; });

    // Nothing listens on port 1 of loopback, so this transfer fails and is expected to arrive with
    // status 0 and an empty body.
    const std::string unreachable = "http://127.0.0.1:1/hashkey.txt";
    const struct {
        RequestKind kind;
        std::string url;
    } requests[] = {
        {RequestKind::GameInfo, nginx.Url("/info.xml")},
        {RequestKind::HashKey, unreachable},
        {RequestKind::HashDictZip, nginx.Url("/missing.zip")},
        {RequestKind::AsyncNotify, nginx.Url("/info.xml")},
        {RequestKind::VersionFile, nginx.Url("/version.txt")},
        {RequestKind::NewLauncher, nginx.Url("/info.xml")},
        {RequestKind::LauncherSignature, nginx.Url("/info.xml")},
    };
    for (const auto& request : requests) {
        app.SubmitRequest(request.kind, request.url, false, false);
    }
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        client->DispatchResponses();
        return ready == static_cast<int>(std::size(requests));
    }));
    // A response can become ready after the last dispatch inside the wait loop, so one more
    // dispatch delivers it before shutdown.
    client->DispatchResponses();
    CCurlHttpClient::Shutdown();

    // Sorting by kind makes the checks independent of the order in which transfers finished.
    std::sort(received.begin(), received.end());
    // Seven requests minus the three self-updater kinds leaves four.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0],
              (Received{RequestKind::GameInfo, 200, "<root/>", nginx.Url("/info.xml")}));
    EXPECT_EQ(received[1], (Received{RequestKind::HashKey, 0, "", unreachable}));
    EXPECT_EQ(received[2].kind, RequestKind::HashDictZip);
    EXPECT_EQ(received[2].status, 404);
    // Only a search is made, since the rest of Nginx's 404 page is not fixed.
    EXPECT_NE(received[2].body.find("404 Not Found"), std::string::npos);
    EXPECT_EQ(received[3],
              (Received{RequestKind::AsyncNotify, 200, "<root/>", nginx.Url("/info.xml")}));
}

// Responses without a request reach nobody; the self-updater's kinds never reach the update
// window, and without a self-updater they are dropped; once the update window's handler is
// gone, nothing reaches it.
TEST(LauncherAppTest, IgnoresResponsesWithoutRequestOrReceiver) {
    LauncherApp app;
    std::vector<int> delivered;
    app.SetUpdateResponseHandler(
        [&](RequestKind kind, int, bool, const uint8_t*, size_t, const launcher::DownloadedFile*,
            const std::string&,
            launcher::TransferFailure) { delivered.push_back(static_cast<int>(kind)); });
    // A null response, and a response that carries no request, must both be dropped without
    // calling the handler.
    app.OnHttpComplete(nullptr);
    CCurlHttpResponse orphan(nullptr);
    app.OnHttpComplete(&orphan);
    EXPECT_TRUE(delivered.empty());

    auto deliverEveryKind = [&] {
        // Each response's tag carries the RequestKind number, and 0 to 9 covers every kind
        // delivered here.
        for (int kind = 0; kind <= 9; ++kind) {
            CCurlHttpResponse response(std::make_unique<launcher::CCurlHttpRequest>());
            response.request->tag = kind;
            response.statusCode = 200;
            app.OnHttpComplete(&response);
        }
    };
    deliverEveryKind();
    // VersionFile (6), NewLauncher (7) and LauncherSignature (8) are the self-updater's.
    EXPECT_EQ(delivered, (std::vector<int>{0, 1, 2, 3, 4, 5, 9}));
    // Setting an empty handler must stop delivery, so the count stays at the earlier seven.
    app.SetUpdateResponseHandler({});
    deliverEveryKind();
    EXPECT_EQ(delivered.size(), 7u);
}

// A message box shown from the update handler runs a loop of its own, which dispatches the
// next answers on the same thread: they must arrive, not wait on a lock the handler holds.
TEST(LauncherAppTest, AnswersDispatchedFromInsideTheHandlerArrive) {
    LauncherApp app;
    std::vector<int> kinds;
    auto answer = [&](int kind) {
        CCurlHttpResponse response(std::make_unique<launcher::CCurlHttpRequest>());
        response.request->tag = kind;
        response.statusCode = 200;
        app.OnHttpComplete(&response);
    };
    app.SetUpdateResponseHandler([&](RequestKind kind, int, bool, const uint8_t*, size_t,
                                     const launcher::DownloadedFile*, const std::string&,
                                     launcher::TransferFailure) {
        kinds.push_back(static_cast<int>(kind));
        if (kind == RequestKind::GameInfo) {
            // This call is made while the handler for kind 1 is still running, so delivering kind
            // 2 must complete inside it. The expected order is therefore 1 then 2.
            answer(2);
        }
    });
    answer(1);
    EXPECT_EQ(kinds, (std::vector<int>{1, 2}));
}

TEST(LauncherAppTest, RunsTheUpdateScriptOnceAndOnlyWhenOneWasWritten) {
    TempDir dir;
    const fs::path marker = dir / "ran";
    const fs::path script = dir / "Launcher_update.sh";
    WriteFile(script, "echo ran >> '" + marker.string() + "'\n");
    LauncherApp app;
    // There is no script before SetRunUpdateBatch, so nothing runs and the call returns false.
    EXPECT_FALSE(app.RunUpdateBatch());
    app.SetRunUpdateBatch(script);
    EXPECT_TRUE(app.RunUpdateBatch());
    // The second call returns false. The script appends to the marker, so content of exactly one
    // "ran" line shows it ran a single time.
    EXPECT_FALSE(app.RunUpdateBatch());
    EXPECT_TRUE(testing_support::FileComesToHold(marker, "ran\n"));
}

}  // namespace
