#include "update/SelfUpdater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/Programs.h"
#include "common/TestFiles.h"
#include "support/Log.h"
#include "update/Signature.h"
#include "update/UpdateScript.h"

namespace {

namespace fs = std::filesystem;
using launcher::RequestKind;
using launcher::SelfUpdater;
using launcher::SelfUpdaterSettings;
using launcher::Version;
using testing_support::ProgramFromEnv;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr RequestKind kVersionFile = RequestKind::VersionFile;
constexpr RequestKind kNewLauncher = RequestKind::NewLauncher;
constexpr RequestKind kSignature = RequestKind::LauncherSignature;
const launcher::platform::ScriptKind kScriptKind = launcher::platform::NativeScriptKind();

// A new launcher that would start: the built program with a skin.
const std::string& Executable() {
    static const std::string packaged = testing_support::PackagedLauncher();
    return packaged;
}

TEST(SelfUpdaterTest, SettingsComeFromTheConfiguration) {
    CSimpleIniA document;
    ASSERT_TRUE(launcher::ParseIniDocument(
        "[global]\nlinkCount=1\nserver=updates.example\nport=8080\nversionUrl=/v.txt\n"
        "exeUrl=/l\nversion=1.2\nupdatePublicKey=S2V5\n",
        document));
    launcher::LauncherConfig config;
    struct : launcher::MessagePresenter {
        void ShowMessage(const std::string&, const std::string&) override {}
    } quiet;
    ASSERT_TRUE(config.LoadConfig(document, quiet));
    SelfUpdaterSettings settings = SelfUpdaterSettings::From(config, "/res/", "/bin/launcher");
    EXPECT_EQ(settings.server, "updates.example");
    EXPECT_EQ(settings.port, 8080);
    EXPECT_EQ(settings.versionUrl, "/v.txt");
    EXPECT_EQ(settings.exeUrl, "/l");
    EXPECT_EQ(settings.version, "1.2");
    EXPECT_EQ(settings.updatePublicKey, "S2V5");
    EXPECT_EQ(settings.resourceDirectory, "/res/");
    EXPECT_EQ(settings.launcherPath, "/bin/launcher");
}

TEST(SelfUpdaterTest, BuildServerUrl) {
    struct Case {
        const char* server;
        int port;
        const char* path;
        const char* url;
    } cases[] = {
        {"update.example.com", 80, "/version.txt", "http://update.example.com:80/version.txt"},
        {"http://update.example.com", 8080, "/v", "http://update.example.com:8080/v"},
        {"HTTP://Update.Example.com", 81, "/v", "HTTP://Update.Example.com:81/v"},
        {"hTtP://h", 1, "", "hTtP://h:1"},
        {"httpd.example.com", 80, "/v", "http://httpd.example.com:80/v"},
        {"http:/", 80, "/v", "http://http:/:80/v"},
        {"127.0.0.1", 0, "v.txt", "http://127.0.0.1:0v.txt"},
        {"", 80, "/version.txt", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelfUpdater::BuildServerUrl(c.server, c.port, c.path), c.url) << c.server;
    }
}

TEST(SelfUpdaterTest, ParseVersion) {
    struct Case {
        const char* text;
        Version version;
    } cases[] = {
        {"1.34", {1, 34}},
        {"1.4", {1, 4}},
        {"2", {2, 0}},
        {"1.34.9", {1, 34}},
        {"2.0\r\n", {2, 0}},
        {" 3.x7", {3, 0}},
        {"4a.5b", {4, 5}},
        {"", {0, 0}},
        {"abc", {0, 0}},
        {".7", {0, 7}},
        {"-1.2", {-1, 2}},
        {"1..2", {1, 0}},
        {"99999999999.1", {2147483647, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SelfUpdater::ParseVersion(c.text), c.version) << c.text;
    }
}

std::vector<std::pair<ostlib::LogLevel, std::wstring>>& LogLines() {
    static std::vector<std::pair<ostlib::LogLevel, std::wstring>> lines;
    return lines;
}

int CaptureLog(ostlib::LogLevel level, const wchar_t* text, int) {
    LogLines().emplace_back(level, text);
    return 0;
}

// A self-updater over temporary folders whose requests are recorded instead of sent.
class SelfUpdaterFlow : public testing::Test {
protected:
    SelfUpdaterFlow() {
        LogLines().clear();
        ostlib::SetLogSink(CaptureLog);
    }
    ~SelfUpdaterFlow() override { ostlib::SetLogSink(nullptr); }

    SelfUpdater& Make(const std::string& localVersion, const std::string& publicKey = "") {
        SelfUpdaterSettings settings;
        settings.server = "update.example.com";
        settings.port = 8080;
        settings.versionUrl = "/launcher/version.txt";
        settings.exeUrl = "/launcher/Launcher_new";
        settings.version = localVersion;
        settings.updatePublicKey = publicKey;
        settings.resourceDirectory = resources;
        settings.launcherPath = dir / "app" / "launcher";
        fs::create_directories(resources);
        updater.emplace(
            settings,
            [this](RequestKind kind, const std::string& url, const std::string& condition) {
                std::lock_guard guard(mutex);
                requests.emplace_back(kind, url);
                conditions.push_back(condition);
            },
            [this](const fs::path& script) {
                ++readyCalls;
                readyScript = script;
            });
        return *updater;
    }

    // Brings the updater to the point where the executable (and signature) are requested.
    SelfUpdater& MakeDownloading(const std::string& publicKey = "") {
        SelfUpdater& self = Make("1.0", publicKey);
        self.CheckVersion();
        Respond(kVersionFile, 200, "1.1");
        return self;
    }

    void Respond(RequestKind kind, int status, const std::string& body,
                 const SelfUpdater::Validators& validators = {}) {
        updater->OnResponse(kind, status, body.data(), body.size(), validators);
    }

    std::vector<RequestKind> RequestedKinds() {
        std::vector<RequestKind> kinds;
        for (const auto& request : requests) {
            kinds.push_back(request.first);
        }
        return kinds;
    }

    std::vector<std::string> ResourceNames() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(resources)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // The one download in the resource directory: named by a tick count and "Launcher_new".
    fs::path Download() {
        for (const auto& entry : fs::directory_iterator(resources)) {
            std::string name = entry.path().filename().string();
            if (name.ends_with("Launcher_new") &&
                name.find_first_not_of("0123456789") == name.size() - 12) {
                return entry.path();
            }
        }
        return {};
    }

    bool Refused() {
        for (const auto& [level, text] : LogLines()) {
            if (level == ostlib::LogLevel::kError && text.starts_with(L"self-update: ")) {
                return true;
            }
        }
        return false;
    }

    TempDir dir;
    const fs::path resources = dir / "app" / "tarn_vuq";
    std::optional<SelfUpdater> updater;
    std::mutex mutex;
    std::vector<std::pair<RequestKind, std::string>> requests;
    std::vector<std::string> conditions;
    std::atomic<int> readyCalls{0};
    fs::path readyScript;
};

TEST_F(SelfUpdaterFlow, DownloadsOnlyANewerVersion) {
    struct Case {
        const char* local;
        int status;
        const char* remote;
        bool newer;
    } cases[] = {
        {"1.34", 200, "1.35", true},
        {"1.34", 200, "1.4", false},
        {"1.34", 200, "2.0", true},
        {"1.34", 200, "1.34.9", false},
        {"1.9", 200, "2", true},
        {"1.34", 200, "1.34", false},
        {"1.34", 200, "", false},
        {"1.34", 0, "9.9", false},
        // Any answer counts for the version file, as long as one arrived.
        {"1.34", 404, "<html>404 Not Found</html>", false},
    };
    for (const Case& c : cases) {
        requests.clear();
        SelfUpdater& self = Make(c.local);
        self.CheckVersion();
        self.CheckVersion();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0],
                  std::make_pair(kVersionFile, std::string("http://update.example.com:"
                                                           "8080/launcher/version.txt")));
        Respond(kVersionFile, c.status, c.remote);
        Respond(kVersionFile, 200, "99.0");  // a second answer is not taken
        std::vector<std::pair<RequestKind, std::string>> expected = requests;
        expected.resize(1);
        if (c.newer) {
            expected.emplace_back(kNewLauncher,
                                  "http://update.example.com:8080/launcher/Launcher_new");
        }
        EXPECT_EQ(requests, expected) << c.local << " vs " << c.remote;
    }
}

TEST_F(SelfUpdaterFlow, InstallsAnExecutableWithoutKey) {
    MakeDownloading();
    EXPECT_EQ(RequestedKinds(), (std::vector<RequestKind>{kVersionFile, kNewLauncher}));
    Respond(kNewLauncher, 200, Executable());
    EXPECT_EQ(readyCalls, 1);
    const fs::path download = Download();
    ASSERT_FALSE(download.empty());
    EXPECT_TRUE(testing_support::SameBytes(ReadFile(download), Executable()));
    // The script this system runs: the batch file on Windows, the shell script elsewhere.
    const fs::path script = resources / launcher::UpdateScriptName(kScriptKind);
    EXPECT_EQ(readyScript, script);
    EXPECT_EQ(ReadFile(script),
              launcher::BuildUpdateScript(kScriptKind, resources, download.filename(),
                                          dir / "app" / "launcher"));
    EXPECT_EQ(ResourceNames().size(), 2u);  // no temporary file is left

    Respond(kNewLauncher, 200, Executable());  // taken once
    EXPECT_EQ(readyCalls, 1);
}

TEST_F(SelfUpdaterFlow, RefusesAnythingButAnExecutableOfThisSystem) {
    struct Case {
        const char* what;
        int status;
        std::string body;
    } cases[] = {
        {"not found", 404, Executable()},
        {"no answer", 0, ""},
        {"redirect page", 302, Executable()},
        {"empty", 200, ""},
        {"a Windows program", 200, "MZ\x90\0\3" + std::string(100, 'x')},
        {"a script", 200, "#!/bin/sh\nrm -rf ~\n"},
        {"an error page", 200, "<html>maintenance</html>"},
        {"truncated magic", 200,
         "\x7f"
         "EL"},
        // Programs of this machine that would not start once installed.
        {"the first 4 KiB of a launcher", 200, Executable().substr(0, 4096)},
        {"a 32-bit header padded with zeros", 200,
         std::string("\x7f"
                     "ELF\x01\x01\x01",
                     7) +
             std::string(4096, '\0')},
        {"a launcher without a skin", 200, ReadFile(ProgramFromEnv("LAUNCHER_BIN"))},
        {"a skin that does not load", 200,
         testing_support::PackagedLauncher("[global]\nlinkCount=0\n")},
        {"a skin that would write outside its folder", 200,
         testing_support::PackagedLauncher("[global]\nlinkCount=1\nspid=../../x\n")},
    };
    for (const Case& c : cases) {
        LogLines().clear();
        fs::remove_all(resources);
        readyCalls = 0;
        MakeDownloading();
        Respond(kNewLauncher, c.status, c.body);
        Respond(kNewLauncher, 200, Executable());  // nothing is retried or taken later
        EXPECT_EQ(readyCalls, 0) << c.what;
        EXPECT_TRUE(ResourceNames().empty()) << c.what;
        EXPECT_TRUE(Refused()) << c.what;
    }
}

// A launcher refused (not a launcher, or one that would not start) is remembered with its
// version and validator: the next start asks for it only if the server has another one (an
// unchanged file is answered 304 and not fetched); a newer version, a validator of another
// kind or an install clears the way. An error status is no refusal of the file.
TEST_F(SelfUpdaterFlow, AsksForARefusedLauncherOnlyWhenTheServerHasAnother) {
    const struct {
        const char* what;
        int status;
        SelfUpdater::Validators validators;
        std::string condition;  // on the next start's request, version 1.1 offered again
    } cases[] = {
        {"tagged", 200, {"\"v1\"", "Tue, 15 Dec 2026 10:00:00 GMT"}, "If-None-Match: \"v1\""},
        {"dated",
         200,
         {"", "Tue, 15 Dec 2026 10:00:00 GMT"},
         "If-Modified-Since: Tue, 15 Dec 2026 10:00:00 GMT"},
        {"no validator", 200, {}, ""},
        {"a line break in the tag", 200, {"\"v1\"\r\nX: y", ""}, ""},
        {"an error status", 404, {"\"v1\"", ""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines().clear();
        fs::remove(SelfUpdater::RefusedRecordPath(resources));
        MakeDownloading();
        EXPECT_EQ(conditions.back(), "");
        Respond(kNewLauncher, c.status, "<html>maintenance</html>", c.validators);
        EXPECT_TRUE(Refused());

        requests.clear();
        conditions.clear();
        MakeDownloading();
        ASSERT_EQ(RequestedKinds(), (std::vector<RequestKind>{kVersionFile, kNewLauncher}));
        EXPECT_EQ(conditions.back(), c.condition);
        if (!c.condition.empty()) {
            LogLines().clear();
            Respond(kNewLauncher, 304, "");
            EXPECT_FALSE(Refused());
            EXPECT_EQ(readyCalls, 0);
            EXPECT_TRUE(ResourceNames().empty());
        }

        // A newer version is asked for without condition.
        conditions.clear();
        SelfUpdater& newer = Make("1.0");
        newer.CheckVersion();
        Respond(kVersionFile, 200, "1.2");
        EXPECT_EQ(conditions.back(), "");
    }
    // The server has another file of the same version now: installed, and the refusal forgotten.
    MakeDownloading();
    Respond(kNewLauncher, 200, "<html>maintenance</html>", {"\"v1\"", ""});
    ASSERT_TRUE(fs::exists(SelfUpdater::RefusedRecordPath(resources)));
    MakeDownloading();
    EXPECT_EQ(conditions.back(), "If-None-Match: \"v1\"");
    Respond(kNewLauncher, 200, Executable(), {"\"v2\"", ""});
    EXPECT_EQ(readyCalls, 1);
    EXPECT_FALSE(fs::exists(SelfUpdater::RefusedRecordPath(resources)));
}

TEST_F(SelfUpdaterFlow, WithAKeyInstallsOnlyASignedExecutableInEitherOrder) {
    auto key = launcher::GenerateSigningKeyPair();
    auto otherKey = launcher::GenerateSigningKeyPair();
    ASSERT_TRUE(key && otherKey);
    const std::string good = *launcher::SignData(key->privateKeyPem, Executable()) + "\n";
    const std::string otherData = *launcher::SignData(key->privateKeyPem, Executable() + "x");
    const std::string otherSigner = *launcher::SignData(otherKey->privateKeyPem, Executable());
    struct Case {
        const char* what;
        int signatureStatus;
        std::string signature;
        bool installed;
    } cases[] = {
        {"good", 200, good, true},
        {"signature of other bytes", 200, otherData, false},
        {"signed with another key", 200, otherSigner, false},
        {"signature missing", 404, "<html>404 Not Found</html>", false},
        {"signature not answered", 0, "", false},
        {"empty signature", 200, "", false},
        {"garbage", 200, "garbage", false},
    };
    for (const Case& c : cases) {
        for (bool signatureFirst : {false, true}) {
            const std::string what =
                std::string(c.what) + (signatureFirst ? ", signature first" : "");
            LogLines().clear();
            fs::remove_all(resources);
            requests.clear();
            readyCalls = 0;
            MakeDownloading(key->publicKeyBase64);
            EXPECT_EQ(requests.back(),
                      std::make_pair(kSignature, std::string("http://update.example.com:8080/"
                                                             "launcher/Launcher_new.sig")));
            if (signatureFirst) {
                Respond(kSignature, c.signatureStatus, c.signature);
                EXPECT_EQ(readyCalls, 0) << what;
            }
            Respond(kNewLauncher, 200, Executable());
            if (!signatureFirst) {
                EXPECT_EQ(readyCalls, 0) << what;  // waits for the signature
                Respond(kSignature, c.signatureStatus, c.signature);
            }
            Respond(kSignature, 200, good);  // a second answer is not taken
            EXPECT_EQ(readyCalls, c.installed ? 1 : 0) << what;
            EXPECT_EQ(ResourceNames().size(), c.installed ? 2u : 0u) << what;
            EXPECT_EQ(Refused(), !c.installed) << what;
            for (const auto& line : LogLines()) {
                std::string text(line.second.begin(), line.second.end());
                EXPECT_EQ(text.find(key->publicKeyBase64), std::string::npos) << what;
            }
        }
    }
}

// Two threads dispatching at once may deliver the executable and its signature together.
TEST_F(SelfUpdaterFlow, AnswersArrivingTogetherInstallOnce) {
    auto key = launcher::GenerateSigningKeyPair();
    ASSERT_TRUE(key);
    const std::string signature = *launcher::SignData(key->privateKeyPem, Executable());
    for (int round = 0; round < 20; ++round) {
        fs::remove_all(resources);
        readyCalls = 0;
        MakeDownloading(key->publicKeyBase64);
        std::thread executableThread([&] {
            Respond(kNewLauncher, 200, Executable());
            Respond(kNewLauncher, 200, Executable());
        });
        std::thread signatureThread([&] {
            Respond(kSignature, 200, signature);
            Respond(kSignature, 200, signature);
        });
        executableThread.join();
        signatureThread.join();
        EXPECT_EQ(readyCalls, 1) << round;
        EXPECT_EQ(ResourceNames().size(), 2u) << round;
    }
}

TEST_F(SelfUpdaterFlow, AnExecutableRefusedWithAKeyIsNotInstalledByItsSignature) {
    auto key = launcher::GenerateSigningKeyPair();
    ASSERT_TRUE(key);
    const std::string page = "<html>busy</html>";
    MakeDownloading(key->publicKeyBase64);
    Respond(kNewLauncher, 503, page);
    Respond(kSignature, 200, *launcher::SignData(key->privateKeyPem, page));
    EXPECT_EQ(readyCalls, 0);
    EXPECT_TRUE(ResourceNames().empty());
}

// A signature says who published the file, not that the launcher would start with it.
TEST_F(SelfUpdaterFlow, WithAKeyASignedLauncherThatWouldNotStartIsRefused) {
    auto key = launcher::GenerateSigningKeyPair();
    ASSERT_TRUE(key);
    const std::string bare = ReadFile(ProgramFromEnv("LAUNCHER_BIN"));
    for (const std::string& body : {bare, bare.substr(0, 4096)}) {
        SCOPED_TRACE(body.size());
        LogLines().clear();
        fs::remove_all(resources);
        readyCalls = 0;
        MakeDownloading(key->publicKeyBase64);
        Respond(kSignature, 200, *launcher::SignData(key->privateKeyPem, body));
        Respond(kNewLauncher, 200, body);
        EXPECT_EQ(readyCalls, 0);
        EXPECT_TRUE(ResourceNames().empty());
        EXPECT_TRUE(Refused());
    }
}

TEST_F(SelfUpdaterFlow, AnswersNobodyAskedForAreIgnored) {
    Make("1.0").CheckVersion();
    Respond(kNewLauncher, 200, Executable());  // before the version said it is newer
    Respond(kSignature, 200, "x");
    Respond(RequestKind::GameInfo, 200, "1.1");
    EXPECT_EQ(readyCalls, 0);
    EXPECT_TRUE(ResourceNames().empty());

    Respond(kVersionFile, 200, "1.1");
    Respond(kSignature, 200, "x");  // no key: no signature was asked for
    Respond(kNewLauncher, 200, Executable());
    EXPECT_EQ(readyCalls, 1);
}

TEST_F(SelfUpdaterFlow, NoScriptWithoutTheDownloadAndNoUpdateWithoutTheScript) {
    // The resource directory holds a folder where the script should go.
    MakeDownloading();
    const fs::path script = resources / launcher::UpdateScriptName(kScriptKind);
    fs::create_directory(script);
    Respond(kNewLauncher, 200, Executable());
    EXPECT_EQ(readyCalls, 0);
    EXPECT_TRUE(fs::is_directory(script));
    EXPECT_TRUE(Refused());

    // The resource directory is gone: nothing can be written.
    readyCalls = 0;
    MakeDownloading();
    fs::remove_all(resources);
    Respond(kNewLauncher, 200, Executable());
    EXPECT_EQ(readyCalls, 0);
    EXPECT_FALSE(fs::exists(resources));
}

}  // namespace
