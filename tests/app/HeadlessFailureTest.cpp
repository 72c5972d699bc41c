#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RunningProgram.h"
#include "common/Nginx.h"
#include "common/Programs.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"

namespace {

using app_testing::FreePort;

namespace fs = std::filesystem;
using app_testing::RunningProgram;
using testing_support::MakeZip;
using testing_support::Nginx;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

// How often the access log holds the text.
size_t CountIn(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// A game server and a content server (nginx) with published resources under /cdn, and a
// launcher packaged to use them. Tests replace the game information or content files.
class Servers {
public:
    explicit Servers(testing_support::NginxOptions options = {}) : nginx(std::move(options)) {
        if (!nginx.Running()) {
            ADD_FAILURE() << nginx.Error();
            return;
        }
        WriteFile(dir / "resources" / "GameFrame.swf",
                  std::string("FWS\x08", 4) + std::string(5000, 'm'));
        testing_support::ProgramRun published = testing_support::RunProgram(
            testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN"),
            {"publish", (dir / "resources").string(), "-o", (nginx.root() / "cdn").string()});
        EXPECT_EQ(published.status, 0) << published.err;
        SetGameInfo("<root><flashVars>sid=1</flashVars><cdnUrl>" + nginx.Url("/cdn") +
                    "</cdnUrl><asynUrl>" + nginx.Url("/notify") + "</asynUrl></root>");
        const std::string config =
            "[global]\nlinkCount=1\nspid=demo_game\ntipmsg1=START\ntipmsg2=STEP %d/4\n"
            "tipmsg4=NET FAIL:\nfirstUrl=" +
            nginx.Url("/game.xml") + "\nconnectPort=" + std::to_string(FreePort()) + "\n";
        WriteFile(launcher(),
                  ReadFile(testing_support::ProgramFromEnv("LAUNCHER_BIN")) +
                      MakeZip({{"config/cg.txt", config}, {"config/main1.png", "png"}}));
        fs::permissions(launcher(), fs::perms::owner_all);
    }

    void SetGameInfo(const std::string& xml) { WriteFile(nginx.root() / "game.xml", xml); }
    fs::path launcher() const { return dir / "launcher"; }
    fs::path cache() const { return dir / "demo_game"; }
    std::string Log() const { return ReadFile(nginx.accessLog()); }

    Nginx nginx;
    TempDir dir;
};

// The hash key page is fetched whatever its status; an answer without a blank between the two
// checksums is unusable and ends the run before any content is fetched.
TEST(HeadlessFailureTest, StopsOnAHashKeyWithoutABlank) {
    const struct {
        int status;
        std::string body;
    } cases[] = {
        {404, "nokey"},
        {200, "1234567890"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        testing_support::NginxOptions options;
        options.serverConfig = "location = /cdn/hashkey.txt { return " + std::to_string(c.status) +
                               " \"" + c.body + "\"; }";
        Servers servers(options);
        ASSERT_TRUE(servers.nginx.Running());
        RunningProgram launcher(servers.launcher(), {"--headless"});
        EXPECT_EQ(launcher.ReadRest(), "");
        EXPECT_EQ(launcher.Wait(), 1);
        EXPECT_TRUE(launcher.Err().ends_with("launcher: the update stopped\n")) << launcher.Err();
        const std::string log = servers.Log();
        const size_t asked = log.find("GET /cdn/hashkey.txt?");
        ASSERT_NE(asked, std::string::npos) << log;
        const std::string line = log.substr(asked, log.find('\n', asked) - asked);
        EXPECT_NE(line.find("\" " + std::to_string(c.status) + " "), std::string::npos) << line;
        EXPECT_EQ(log.find("GET /cdn/hashdict.zip"), std::string::npos) << log;
        EXPECT_EQ(log.find("GET /cdn/GameFrame.swf"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(servers.cache() / "GameFrame.swf"));
    }
}

// Game information without a "root" element is asked for again, once a second, 21 times at
// most; then the run stops. The cases run side by side, each against its own servers.
TEST(HeadlessFailureTest, AsksAgainForGameInformationWithoutARootElement) {
    const char* answers[] = {
        "<game><flashVars>sid=1</flashVars><cdnUrl>x</cdnUrl><asynUrl>y</asynUrl></game>",
        "not xml at all",
    };
    std::vector<std::unique_ptr<Servers>> servers;
    std::vector<std::unique_ptr<RunningProgram>> launchers;
    for (const char* answer : answers) {
        servers.push_back(std::make_unique<Servers>());
        ASSERT_TRUE(servers.back()->nginx.Running());
        servers.back()->SetGameInfo(answer);
        launchers.push_back(std::make_unique<RunningProgram>(
            servers.back()->launcher(), std::vector<std::string>{"--headless"}));
    }
    for (size_t i = 0; i < launchers.size(); ++i) {
        SCOPED_TRACE(answers[i]);
        EXPECT_EQ(launchers[i]->ReadRest(), "");
        EXPECT_EQ(launchers[i]->Wait(), 1);
        const std::string err = launchers[i]->Err();
        // The server answered: not the tip that says it cannot be reached.
        EXPECT_NE(err.find("The server's answer is not what the launcher expected."),
                  std::string::npos)
            << err;
        EXPECT_TRUE(err.ends_with("launcher: the update stopped\n")) << err;
        const std::string log = servers[i]->Log();
        // The first request and 21 more.
        EXPECT_EQ(CountIn(log, "GET /game.xml?"), 22u) << log;
        EXPECT_EQ(log.find("GET /cdn/"), std::string::npos) << log;
    }
}

// Game information lacking one of its values ends the run with a message, before any content
// is asked for.
TEST(HeadlessFailureTest, StopsOnGameInformationMissingAValue) {
    const struct {
        const char* what;
        std::string flashVars;
        std::string cdnUrl;
        std::string asynUrl;
    } cases[] = {
        {"no cdnUrl", "<flashVars>sid=1</flashVars>", "", "<asynUrl>@/notify</asynUrl>"},
        {"empty cdnUrl", "<flashVars>sid=1</flashVars>", "<cdnUrl></cdnUrl>",
         "<asynUrl>@/notify</asynUrl>"},
        {"no flashVars", "", "<cdnUrl>@/cdn</cdnUrl>", "<asynUrl>@/notify</asynUrl>"},
        {"no asynUrl", "<flashVars>sid=1</flashVars>", "<cdnUrl>@/cdn</cdnUrl>", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Servers servers;
        ASSERT_TRUE(servers.nginx.Running());
        // "@" stands for the content server's address.
        std::string xml = "<root>" + c.flashVars + c.cdnUrl + c.asynUrl + "</root>";
        for (size_t at = xml.find('@'); at != std::string::npos; at = xml.find('@')) {
            xml.replace(at, 1, servers.nginx.Url(""));
        }
        servers.SetGameInfo(xml);
        RunningProgram launcher(servers.launcher(), {"--headless"});
        EXPECT_EQ(launcher.ReadRest(), "");
        EXPECT_EQ(launcher.Wait(), 1);
        const std::string err = launcher.Err();
        EXPECT_NE(err.find("launcher: xml param error\n"), std::string::npos) << err;
        EXPECT_TRUE(err.ends_with("launcher: the update stopped\n")) << err;
        const std::string log = servers.Log();
        EXPECT_EQ(CountIn(log, "GET /game.xml?"), 1u) << log;
        EXPECT_EQ(log.find("GET /cdn/"), std::string::npos) << log;
        EXPECT_EQ(log.find("GET /notify"), std::string::npos) << log;
    }
}

// A content address of a single character is reported; one of two characters is not. Either
// way the hash key is then asked for below it, and fails.
TEST(HeadlessFailureTest, ReportsAContentAddressOfOneCharacter) {
    const struct {
        std::string cdnUrl;
        bool reported;
    } cases[] = {
        {"x", true},
        {"ab", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cdnUrl);
        Servers servers;
        ASSERT_TRUE(servers.nginx.Running());
        servers.SetGameInfo("<root><flashVars>sid=1</flashVars><cdnUrl>" + c.cdnUrl +
                            "</cdnUrl><asynUrl>" + servers.nginx.Url("/notify") +
                            "</asynUrl></root>");
        TempDir logs;
        const fs::path logFile = logs / "launcher.log";
        RunningProgram launcher(servers.launcher(), {"--headless"},
                                {{"LAUNCHER_LOG", logFile.string()}});
        // The failed hash key request is logged after any message about the address.
        ASSERT_TRUE(testing_support::WaitUntil([&] {
            return ReadFile(logFile).find("update: " + c.cdnUrl + "/hashkey.txt?") !=
                   std::string::npos;
        })) << ReadFile(logFile);
        const std::string err = launcher.Err();
        EXPECT_EQ(err.find("launcher: cdn address is nill\n") != std::string::npos, c.reported)
            << err;
        launcher.Signal(SIGTERM);
        EXPECT_EQ(launcher.ReadRest(), "");
        EXPECT_EQ(launcher.Wait(), 1);
    }
}

// The dictionary's entry in its archive is found whatever the letter case of its name.
TEST(HeadlessFailureTest, FindsTheDictionaryWhateverTheCaseOfItsName) {
    const struct {
        std::string entry;
        bool found;
    } cases[] = {
        {"HashDict.TXT", true},
        {"HASHDICT.TXT", true},
        {"hashdict.txt.old", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        Servers servers;
        ASSERT_TRUE(servers.nginx.Running());
        const fs::path cdn = servers.nginx.root() / "cdn";
        const std::string dictionary = ReadFile(cdn / "hashdict.txt");
        ASSERT_FALSE(dictionary.empty());
        WriteFile(cdn / "hashdict.zip", MakeZip({{c.entry, dictionary}}));
        RunningProgram launcher(servers.launcher(), {"--headless"});
        if (c.found) {
            std::string line;
            for (int i = 0; i < 3; ++i) {
                line = launcher.ReadLine().value_or("");
            }
            ASSERT_EQ(line, "ready") << launcher.Err();
            EXPECT_EQ(ReadFile(servers.cache() / "hashdict.txt"), dictionary);
            EXPECT_FALSE(fs::exists(servers.cache() / c.entry));
            launcher.Signal(SIGTERM);
            EXPECT_EQ(launcher.ReadRest(), "");
            EXPECT_EQ(launcher.Wait(), 0);
        } else {
            EXPECT_EQ(launcher.ReadRest(), "");
            EXPECT_EQ(launcher.Wait(), 1);
            EXPECT_NE(launcher.Err().find("launcher: hashdict not found\n"), std::string::npos)
                << launcher.Err();
            EXPECT_FALSE(fs::exists(servers.cache() / "hashdict.txt"));
        }
    }
}

}  // namespace
