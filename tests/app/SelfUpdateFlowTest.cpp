/*
 * Runs the self-update end to end against nginx. LauncherApp's self-updater fetches a version
 * file, the new launcher and, when a public key is set, its signature through the curl client,
 * while the test dispatches responses in its own wait loop. A front end counts quit requests,
 * which mark an accepted update, and a log sink collects error lines, where a "self-update: "
 * prefix marks a refusal. Accepted cases run the written script and check that the launcher was
 * replaced. Refused cases check that nothing was written, and for a wrong file, that the next
 * start sends a request nginx answers with 304.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/LauncherApp.h"
#include "common/Nginx.h"
#include "common/Programs.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "net/CurlHttpClient.h"
#include "support/Log.h"
#include "update/SelfUpdater.h"
#include "update/Signature.h"

namespace {

namespace fs = std::filesystem;
using launcher::CCurlHttpClient;
using launcher::LauncherApp;
using launcher::SelfUpdaterSettings;
using testing_support::Nginx;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

class QuitRecorder : public launcher::FrontEnd {
public:
    // Any message fails the test, since none of these cases should show one; posted tasks are
    // dropped.
    void ShowMessage(const std::string& text, const std::string&) override {
        ADD_FAILURE() << "unexpected message " << text;
    }
    void RequestQuit() override { ++quitRequests; }
    void Post(std::function<void()>) override {}
    std::atomic<int> quitRequests{0};
};

// errorLines is written by the log sink and read by RefusalLogged, both under logMutex.
std::mutex logMutex;
std::vector<std::wstring> errorLines;

// Keeps only error-level lines.
int CaptureErrors(ostlib::LogLevel level, const wchar_t* text, int) {
    if (level == ostlib::LogLevel::kError) {
        std::lock_guard guard(logMutex);
        errorLines.emplace_back(text);
    }
    return 0;
}

bool RefusalLogged() {
    std::lock_guard guard(logMutex);
    for (const std::wstring& line : errorLines) {
        if (line.starts_with(L"self-update: ")) {
            return true;
        }
    }
    return false;
}

std::vector<fs::path> Contents(const fs::path& folder) {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder)) {
        paths.push_back(entry.path());
    }
    return paths;
}

// The whole self-update against a real update server: the version file, the new launcher and
// its signature come from nginx through the HTTP client, the answers are dispatched the way
// the windows do, and the script that is written is run as it would be at exit.
TEST(SelfUpdateFlowTest, InstallsOnlyWhatShouldBeInstalled) {
    const std::string program = testing_support::PackagedLauncher();
    auto key = launcher::GenerateSigningKeyPair();
    ASSERT_TRUE(key);
    // The good signature is published with a line end; the other one signs the program's bytes
    // plus "x", so it can't match the program.
    const std::string goodSignature = *launcher::SignData(key->privateKeyPem, program) + "\n";
    const std::string otherSignature = *launcher::SignData(key->privateKeyPem, program + "x");

    Nginx nginx;
    ASSERT_TRUE(nginx.Running()) << nginx.Error();
    ostlib::SetLogSink(CaptureErrors);

    const struct {
        const char* what;
        const char* scheme;  // written before the server's address
        bool withKey;
        const char* executable;  // null: not published
        const char* signature;   // null: not published
        bool installed;
    } cases[] = {
        {"no key, server without scheme", "", false, "program", nullptr, true},
        {"signed, server with scheme", "http://", true, "program", "good", true},
        {"signature of other bytes", "HTTP://", true, "program", "other", false},
        {"signature not published", "", true, "program", nullptr, false},
        {"executable not published", "", false, nullptr, nullptr, false},
        {"not an executable", "", false, "<html>maintenance</html>", nullptr, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // Each case has its own folder on the server, so the access-log checks find only that
        // case's requests.
        const std::string folder = "/case" + std::to_string(i) + "/";
        WriteFile(nginx.root() / ("case" + std::to_string(i)) / "version.txt", "2.0\n");
        const fs::path published = nginx.root() / ("case" + std::to_string(i)) / "Launcher_new";
        if (c.executable) {
            // "program" stands for the packaged launcher's bytes; any other text is published as
            // it is.
            WriteFile(published, std::string(c.executable) == "program" ? program : c.executable);
        }
        if (c.signature) {
            WriteFile(published.string() + ".sig",
                      std::string(c.signature) == "good" ? goodSignature : otherSignature);
        }
        TempDir dir;
        SelfUpdaterSettings settings;
        // The scheme is left out, written in lower case, or written in upper case, and each form
        // must reach the same server.
        settings.server = std::string(c.scheme) + "127.0.0.1";
        settings.port = nginx.port();
        settings.versionUrl = folder + "version.txt";
        settings.exeUrl = folder + "Launcher_new";
        settings.version = "1.9";
        settings.updatePublicKey = c.withKey ? key->publicKeyBase64 : "";
        // The folder name holds an apostrophe, a space and a dollar sign, characters a shell
        // treats specially, and the script written there must still work.
        settings.resourceDirectory = dir / "launcher's $dir" / "tarn_vuq";
        settings.launcherPath = dir / "launcher's $dir" / "launcher";
        WriteFile(settings.launcherPath, "old launcher");
        fs::create_directories(settings.resourceDirectory);
        {
            std::lock_guard guard(logMutex);
            errorLines.clear();
        }

        LauncherApp app;
        QuitRecorder frontEnd;
        app.SetFrontEnd(&frontEnd);
        CCurlHttpClient* client = CCurlHttpClient::GetInstance();
        ASSERT_NE(client, nullptr);
        ASSERT_TRUE(client->Start());
        app.StartSelfUpdater(settings);
        // The second call must not start another updater; the single quit request expected later
        // checks this.
        app.StartSelfUpdater(settings);  // one self-updater per run
        // DispatchResponses runs the client's completed callbacks here; the case is settled by a
        // quit request or by a logged refusal.
        const bool settled = testing_support::WaitUntil([&] {
            client->DispatchResponses();
            return frontEnd.quitRequests > 0 || RefusalLogged();
        });
        // The client is shut down before the assertion, so a failure doesn't leave it started for
        // the next test.
        CCurlHttpClient::Shutdown();
        ASSERT_TRUE(settled);

        const std::string accessLog = ReadFile(nginx.accessLog());
        EXPECT_NE(accessLog.find("GET " + folder + "version.txt "), std::string::npos);
        // The signature is requested exactly when a key is set.
        EXPECT_EQ(accessLog.find("GET " + folder + "Launcher_new.sig ") != std::string::npos,
                  c.withKey);
        EXPECT_EQ(frontEnd.quitRequests, c.installed ? 1 : 0);
        if (!c.installed) {
            EXPECT_TRUE(Contents(settings.resourceDirectory).empty());
            EXPECT_FALSE(app.RunUpdateBatch());
            EXPECT_EQ(ReadFile(settings.launcherPath), "old launcher");
            // Only the "not an executable" case gets here. The wait looks for a 304 for the
            // Launcher_new request in the access log, and afterwards there must still be no quit
            // request and no file.
            if (c.executable != nullptr && std::string(c.executable) != "program") {
                // The next start asks for the refused file only if nginx has another one: it
                // answers 304, and nothing is fetched.
                LauncherApp next;
                next.SetFrontEnd(&frontEnd);
                CCurlHttpClient* nextClient = CCurlHttpClient::GetInstance();
                ASSERT_NE(nextClient, nullptr);
                ASSERT_TRUE(nextClient->Start());
                next.StartSelfUpdater(settings);
                const std::string asked = "\"GET " + folder + "Launcher_new HTTP/1.1\" ";
                EXPECT_TRUE(testing_support::WaitUntil([&] {
                    nextClient->DispatchResponses();
                    const std::string log = ReadFile(nginx.accessLog());
                    return log.find(asked + "304 ") != std::string::npos;
                })) << ReadFile(nginx.accessLog());
                CCurlHttpClient::Shutdown();
                next.SetFrontEnd(nullptr);
                EXPECT_EQ(frontEnd.quitRequests, 0);
                EXPECT_TRUE(Contents(settings.resourceDirectory).empty());
            }
            continue;
        }
        const fs::path script = settings.resourceDirectory / "Launcher_update.sh";
        auto files = Contents(settings.resourceDirectory);
        // An accepted update leaves exactly two files, the script and the download, in whatever
        // order the directory lists them.
        ASSERT_EQ(files.size(), 2u);
        const fs::path download = files[0] == script ? files[1] : files[0];
        EXPECT_TRUE(download.filename().string().ends_with("Launcher_new"));
        EXPECT_EQ(ReadFile(download), program);

        // At exit: the script replaces the launcher with the download and starts it.
        ASSERT_TRUE(app.RunUpdateBatch());
        EXPECT_FALSE(app.RunUpdateBatch());
        // The script's work is awaited until the download is gone and the launcher path holds the
        // program's bytes, with the owner allowed to run it.
        ASSERT_TRUE(testing_support::WaitUntil(
            [&] { return !fs::exists(download) && ReadFile(settings.launcherPath) == program; }));
        EXPECT_NE(fs::status(settings.launcherPath).permissions() & fs::perms::owner_exec,
                  fs::perms::none);
        // Only the script itself remains in the resource folder.
        EXPECT_EQ(Contents(settings.resourceDirectory), std::vector<fs::path>{script});
    }
    // The sink is reset so that later tests don't write into errorLines.
    ostlib::SetLogSink(nullptr);
}

}  // namespace
