#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "RunningProgram.h"
#include "common/Nginx.h"
#include "common/Programs.h"
#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "platform/Desktop.h"
#include "update/Checksum.h"
#include "update/Signature.h"

namespace {

using app_testing::FreePort;

namespace fs = std::filesystem;
using app_testing::RunningProgram;
using testing_support::MakeZip;
using testing_support::Nginx;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

fs::path Launcher() {
    return testing_support::ProgramFromEnv("LAUNCHER_BIN");
}

// The configuration of a test skin: a minimal valid one with the given keys.
std::string SkinConfig(const std::map<std::string, std::string>& keys) {
    std::string text = "[global]\nlinkCount=1\nspid=demo_game\ntipmsg1=START\n";
    text += "tipmsg2=STEP %d/4\ntipmsg4=NET FAIL:\n";
    for (const auto& [key, value] : keys) {
        text += key + "=" + value + "\n";
    }
    return text;
}

// The built launcher with a skin appended, as launcher-pack builds it.
void Package(const fs::path& path, const std::string& appended) {
    WriteFile(path, ReadFile(Launcher()) + appended);
    fs::permissions(path, fs::perms::owner_all);
}

void PackageSkin(const fs::path& path, const std::map<std::string, std::string>& keys) {
    Package(path, MakeZip({{"config/cg.txt", SkinConfig(keys)}, {"config/main1.png", "png"}}));
}

struct LauncherRun {
    int status;
    std::string out;
    std::string err;
};

LauncherRun RunLauncher(const fs::path& program, const std::vector<std::string>& args,
                        const RunningProgram::Environment& environment = {}) {
    RunningProgram running(program, args, environment);
    EXPECT_TRUE(running.Started());
    std::string out = running.ReadRest();
    int status = running.Wait();
    return {status, out, running.Err()};
}

// Listens on 127.0.0.1:port while it lives.
class PortHolder {
public:
    explicit PortHolder(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        listening = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ::listen(socket_, 1) == 0;
    }
    ~PortHolder() { ::close(socket_); }
    bool listening = false;

private:
    int socket_;
};

TEST(HeadlessProgramTest, AnswersItsOptions) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;  // a regular expression
        std::string err;  // a part of it
    } cases[] = {
        {{"--help"}, 0, "Usage: launcher \\[--headless\\][^]*Exit status[^]*", ""},
        {{"-h"}, 0, "Usage: launcher \\[--headless\\][^]*", ""},
        {{"--version"}, 0, "launcher \\d+\\.\\d+\\.\\d+\n", ""},
        // The windows need a display.
        {{}, 2, "", "no display"},
        {{"/autorun"}, 2, "", "no display"},
        {{"--headless", "--bogus"}, 2, "", "unknown option --bogus"},
        {{"--headless", "--log-file"}, 2, "", "--log-file needs a path"},
        {{"--headless", "--log-file", "/nonexistent/dir/log"}, 1, "", "cannot open the log file"},
    };
    const RunningProgram::Environment noDisplay = {{"DISPLAY", std::nullopt},
                                                   {"WAYLAND_DISPLAY", std::nullopt},
                                                   {"QT_QPA_PLATFORM", std::nullopt}};
    for (const auto& c : cases) {
        LauncherRun run = RunLauncher(Launcher(), c.args, noDisplay);
        const std::string what = c.args.empty() ? "no arguments" : c.args[0];
        EXPECT_EQ(run.status, c.status) << what << run.err;
        EXPECT_TRUE(std::regex_match(run.out, std::regex(c.out))) << what << ": " << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << what << ": " << run.err;
    }
    // The help tells what a bare start does.
    EXPECT_NE(
        RunLauncher(Launcher(), {"--help"}).out.find("Without --headless it shows its windows"),
        std::string::npos);
}

TEST(HeadlessProgramTest, EndsAFailedStartUpWithItsMessage) {
    const std::string good = SkinConfig({});
    const struct {
        const char* what;
        std::string appended;
        std::string err;
    } cases[] = {
        {"nothing appended", "", "启动失败: 没有附加配置文件,请打包配置文件\n"},
        {"no configuration", MakeZip({{"config/main1.png", "png"}}), "启动失败: 读取ini文件失败\n"},
        {"key of the wrong length",
         MakeZip({{"config/cg.txt", good + "aesKey=short\n"}, {"config/main1.png", "png"}}),
         "load fail: len error\n"},
        {"no links", MakeZip({{"config/cg.txt", "[global]\nlinkCount=0\n"}}),
         "启动失败: \"linkCount\" is 0: the launcher needs at least one [linkN] section\n"},
        {"configuration in UTF-16",
         MakeZip(
             {{"config/cg.txt", std::string("\xFF\xFE[\0g\0]\0", 8)}, {"config/main1.png", "png"}}),
         "启动失败: config/cg.txt is not UTF-8 text (UTF-16, or it holds NUL bytes): save it as "
         "UTF-8\n"},
        {"resource folder outside the launcher's folder",
         MakeZip({{"config/cg.txt", "[global]\nlinkCount=1\nspid=../outside\n"},
                  {"config/main1.png", "png"}}),
         "load fail: \"spid\" is \"../outside\": it has a \"..\" component; it must name a place "
         "inside the launcher's folder\n"},
        {"no background picture", MakeZip({{"config/cg.txt", good}}), "启动失败: 读取图片失败\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path launcher = dir / "app" / "launcher";
        Package(launcher, c.appended);
        LauncherRun run = RunLauncher(launcher, {"--headless"});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        // A start-up that fails does not get as far as the resource folder.
        EXPECT_FALSE(fs::exists(dir / "app" / "demo_game"));
        EXPECT_FALSE(fs::exists(dir / "outside"));
        // The operator's tool tells the same.
        testing_support::ProgramRun inspect = testing_support::RunProgram(
            testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN"), {"inspect", launcher.string()});
        EXPECT_EQ(inspect.status, 1);
        EXPECT_EQ(inspect.err, "launcher-pack: " + c.err);
    }
}

// Leftovers of a self-update go, the resource folder and the desktop shortcut come, and
// without a game address the launcher window would be next.
TEST(HeadlessProgramTest, StartsUpInOrder) {
    TempDir dir;
    const fs::path games = dir / "games";
    const fs::path desktop = dir / "home" / "Desktop";
    fs::create_directories(desktop);
    PackageSkin(games / "launcher", {{"BoLihk", "1"}, {"initname", "Demo Game"}});
    for (const char* name : {"Launcher_back_up.exe", "Launcher_update.bat", "Launcher_update.sh"}) {
        WriteFile(games / name, "left over");
        WriteFile(games / "demo_game" / name, "left over");
    }
    WriteFile(games / "keep.txt", "mine");
    WriteFile(games / "demo_game" / "hashdict.txt", "cached");
    const RunningProgram::Environment environment = {{"HOME", (dir / "home").string()},
                                                     {"XDG_CONFIG_HOME", std::nullopt}};

    LauncherRun run = RunLauncher(games / "launcher", {"--headless"}, environment);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "launcher: no game address: the launcher window shows on the desktop (run the "
              "launcher without --headless)\n");
    for (const char* name : {"Launcher_back_up.exe", "Launcher_update.bat", "Launcher_update.sh"}) {
        EXPECT_FALSE(fs::exists(games / name)) << name;
    }
    EXPECT_FALSE(fs::exists(games / "demo_game" / "Launcher_update.bat"));
    EXPECT_FALSE(fs::exists(games / "demo_game" / "Launcher_update.sh"));
    // Not a self-update's leftover there.
    EXPECT_TRUE(fs::exists(games / "demo_game" / "Launcher_back_up.exe"));
    EXPECT_EQ(ReadFile(games / "keep.txt"), "mine");
    EXPECT_EQ(ReadFile(games / "demo_game" / "hashdict.txt"), "cached");
    EXPECT_EQ(launcher::platform::ResolveShortcutTarget(desktop / "Demo Game.desktop"),
              games / "launcher");

    // Started again under another name: the shortcut that is there already does.
    PackageSkin(games / "launcher", {{"BoLihk", "1"}, {"initname", "Renamed"}});
    EXPECT_EQ(RunLauncher(games / "launcher", {"--headless"}, environment).status, 2);
    EXPECT_FALSE(fs::exists(desktop / "Renamed.desktop"));
}

TEST(HeadlessProgramTest, KeepsResourcesOffTheDesktop) {
    TempDir dir;
    const fs::path desktop = dir / "home" / "Desktop";
    PackageSkin(desktop / "launcher", {{"BoLihk", "1"}});
    LauncherRun run =
        RunLauncher(desktop / "launcher", {"--headless"},
                    {{"HOME", (dir / "home").string()}, {"XDG_CONFIG_HOME", std::nullopt}});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(fs::is_directory(dir / "home" / "demo_game"));
    EXPECT_FALSE(fs::exists(desktop / "demo_game"));
    EXPECT_FALSE(fs::exists(desktop / "launcher.desktop"));
}

// Which game address the update asks for, seen in the log's line for a game server that does not
// answer (asked again and again, until the run is ended).
TEST(HeadlessProgramTest, TakesTheGameAddressFromFirstUrlOrTheCommandLine) {
    const int port = FreePort();
    ASSERT_NE(port, 0);
    PortHolder taken(port);
    ASSERT_TRUE(taken.listening);
    const std::string unanswered = "http://127.0.0.1:1/game.xml";
    const struct {
        std::string firstUrl;
        std::vector<std::string> args;
        std::string address;  // asked for; empty when no update runs (exit status 2)
    } cases[] = {
        {"x", {}, ""},
        {"x", {"/autorun", unanswered}, unanswered},
        {"", {unanswered}, ""},
        {unanswered, {"http://127.0.0.1:1/other"}, unanswered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("firstUrl " + c.firstUrl);
        TempDir dir;
        PackageSkin(dir / "launcher",
                    {{"firstUrl", c.firstUrl}, {"connectPort", std::to_string(port)}});
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const fs::path logFile = dir / "launcher.log";
        if (c.address.empty()) {
            LauncherRun run = RunLauncher(dir / "launcher", args, {{"LAUNCHER_LOG", logFile}});
            EXPECT_EQ(run.status, 2) << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(ReadFile(logFile).find(" failed: "), std::string::npos);
            continue;
        }
        RunningProgram launcher(dir / "launcher", args, {{"LAUNCHER_LOG", logFile.string()}});
        // The first port is taken, so a later one is used and carried in the game URL.
        const std::string asked = "update: " + c.address + "?connectPort=";
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            return ReadFile(logFile).find(asked) != std::string::npos;
        })) << ReadFile(logFile);
        EXPECT_NE(launcher.Err().find("1/4 NET FAIL:"), std::string::npos) << launcher.Err();
        launcher.Signal(SIGTERM);
        EXPECT_EQ(launcher.ReadRest().find("ready"), std::string::npos);
        launcher.Wait();
        const std::string log = ReadFile(logFile);
        const size_t at = log.find(asked);
        ASSERT_NE(at, std::string::npos);
        const int used = std::stoi(log.substr(at + asked.size()));
        EXPECT_GT(used, port);
        EXPECT_LT(used, port + 200);
        EXPECT_EQ(log.substr(at + asked.size()).find(std::to_string(used) + "&clientversionz=2 "),
                  0u)
            << log;
    }
}

TEST(HeadlessProgramTest, StopsWhenThePortCannotBeBound) {
    TempDir dir;
    PackageSkin(dir / "launcher", {{"firstUrl", "http://127.0.0.1:1/game"}, {"connectPort", "0"}});
    LauncherRun run = RunLauncher(dir / "launcher", {"--headless"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("launcher: Bind port fail\n"), std::string::npos) << run.err;
}

TEST(HeadlessProgramTest, WritesTheLogWhereAsked) {
    TempDir dir;
    // A game server that does not answer (asked again until the run is ended): the HTTP client
    // logs the failed connection.
    PackageSkin(dir / "launcher", {{"firstUrl", "http://127.0.0.1:1/game"},
                                   {"connectPort", std::to_string(FreePort())}});
    const struct {
        std::vector<std::string> args;
        RunningProgram::Environment environment;
        const char* log;
    } cases[] = {
        {{"--log-file", (dir / "option.log").string(), "--headless"}, {}, "option.log"},
        {{"--headless"}, {{"LAUNCHER_LOG", (dir / "variable.log").string()}}, "variable.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        RunningProgram launcher(dir / "launcher", c.args, c.environment);
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            return ReadFile(dir / c.log).find("127.0.0.1 port 1") != std::string::npos;
        })) << ReadFile(dir / c.log);
        launcher.Signal(SIGTERM);
        launcher.ReadRest();
        EXPECT_EQ(launcher.Wait(), 1);
    }
}

// A game server and a content server (nginx) with published resources, and a launcher
// packaged to use them.
class GameServers {
public:
    explicit GameServers(testing_support::NginxOptions options = {},
                         const std::string& contentFolder = "/cdn")
        : nginx(std::move(options)) {
        if (!nginx.Running()) {
            ADD_FAILURE() << nginx.Error();
            return;
        }
        WriteFile(dir / "resources" / "GameFrame.swf", movie);
        WriteFile(dir / "resources" / "ui" / "main.png", "picture");
        testing_support::ProgramRun published =
            testing_support::RunProgram(testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN"),
                                        {"publish", (dir / "resources").string(), "-o",
                                         (nginx.root() / contentFolder.substr(1)).string()});
        EXPECT_EQ(published.status, 0) << published.err;
        WriteFile(nginx.root() / "game.xml", "<root><flashVars>sid=1</flashVars><cdnUrl>" +
                                                 nginx.Url(contentFolder) + "</cdnUrl><asynUrl>" +
                                                 nginx.Url("/notify") + "</asynUrl></root>");
        port = FreePort();
        PackageWith({});
    }

    // Packages the launcher with the skin of these servers and the extra keys.
    void PackageWith(std::map<std::string, std::string> keys) {
        keys.merge(std::map<std::string, std::string>{{"firstUrl", nginx.Url("/game.xml")},
                                                      {"connectPort", std::to_string(port)},
                                                      {"server", "127.0.0.1"},
                                                      {"port", std::to_string(nginx.port())},
                                                      {"versionUrl", "/version.txt"},
                                                      {"exeUrl", "/Launcher_new"},
                                                      {"version", "1.0"}});
        PackageSkin(launcher(), keys);
    }

    fs::path launcher() const { return dir / "launcher"; }
    fs::path cache() const { return dir / "demo_game"; }
    // The game URL with the port the resource server got (the first free one from port).
    std::string GameUrl(int serverPort) const {
        return nginx.Url("/game.xml") + "?connectPort=" + std::to_string(serverPort) +
               "&clientversionz=2";
    }

    Nginx nginx;
    TempDir dir;
    const std::string movie = std::string("FWS\x08", 4) + std::string(50000, 'm');
    int port = 0;
};

// The whole job against a real game and content server: a fresh cache is filled and served,
// and a second start finds it current and asks for nothing more.
TEST(HeadlessProgramTest, UpdatesAFreshCacheAndServesUntilStopped) {
    GameServers servers;
    ASSERT_TRUE(servers.nginx.Running());
    for (bool fresh : {true, false}) {
        SCOPED_TRACE(fresh ? "fresh cache" : "current cache");
        WriteFile(servers.nginx.accessLog(), "");
        RunningProgram launcher(servers.launcher(), {"--headless"});
        const std::string address = launcher.ReadLine().value_or("");
        const std::string prefix = "resource-server 127.0.0.1:";
        ASSERT_TRUE(address.starts_with(prefix)) << address << launcher.Err();
        const int serverPort = std::stoi(address.substr(prefix.size()));
        EXPECT_GE(serverPort, servers.port);
        EXPECT_LT(serverPort, servers.port + 200);
        EXPECT_EQ(launcher.ReadLine(), "game-url " + servers.GameUrl(serverPort));
        ASSERT_EQ(launcher.ReadLine(), "ready") << launcher.Err();
        EXPECT_EQ(ReadFile(servers.cache() / "GameFrame.swf"), servers.movie);
        EXPECT_EQ(ReadFile(servers.cache() / "hashdict.txt"),
                  ReadFile(servers.nginx.root() / "cdn" / "hashdict.txt"));

        launcher.Signal(SIGTERM);
        EXPECT_EQ(launcher.ReadRest(), "");
        EXPECT_EQ(launcher.Wait(), 0);
        const std::string log = ReadFile(servers.nginx.accessLog());
        EXPECT_NE(log.find("GET /cdn/hashkey.txt?"), std::string::npos) << log;
        EXPECT_NE(log.find("GET /notify "), std::string::npos) << log;
        EXPECT_EQ(log.find("GET /cdn/hashdict.zip?") != std::string::npos, fresh) << log;
        EXPECT_EQ(log.find("GET /cdn/GameFrame.swf?") != std::string::npos, fresh) << log;
        // Progress on standard error, one line per change when it is not a terminal.
        const std::string err = launcher.Err();
        EXPECT_NE(err.find("[#####---------------] 1/4 STEP 1/4\n"), std::string::npos) << err;
        EXPECT_NE(err.find("[####################] 4/4 STEP "), std::string::npos) << err;
        EXPECT_EQ(err.find("received") != std::string::npos, fresh) << err;
    }
}

// The content as the cache stores it: its head scrambled.
std::string Scrambled(std::string content) {
    launcher::ScrambleHead(content.data(), std::min(content.size(), launcher::kScrambledHeadBytes));
    return content;
}

// launcher --repair against a real content server: a flipped byte and a cut file of either
// checksum type are found, removed and fetched again; a current file and an uncached one are
// left alone; a second repair finds nothing to do; a file the server no longer has stays
// removed and the exit status says so.
TEST(HeadlessProgramTest, RepairsTheCacheAgainstTheDictionary) {
    GameServers servers;
    ASSERT_TRUE(servers.nginx.Running());
    launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
    const std::map<std::string, std::string> resources = {
        {"maps/town.dat", std::string(3000, 't')},    {"maps/flipped.dat", std::string(5000, 'f')},
        {"maps/cut.dat", std::string(4000, 'c')},     {"sound/cut.mp3", std::string(900, 's')},
        {"maps/uncached.dat", std::string(100, 'u')},
    };
    for (const auto& [name, content] : resources) {
        WriteFile(servers.dir / "resources" / name, content);
    }
    const fs::path content = servers.nginx.root() / "cdn";
    testing_support::ProgramRun published = testing_support::RunProgram(
        testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN"),
        {"publish", (servers.dir / "resources").string(), "-o", content.string()});
    ASSERT_EQ(published.status, 0) << published.err;
    const fs::path cache = servers.cache();

    // What the cache holds before the repair: the file and whether it is to be fetched again.
    struct Cached {
        std::string name;
        std::string bytes;
        bool damaged;
    };
    const std::vector<Cached> cached = {
        {"maps/town.dat", Scrambled(resources.at("maps/town.dat")), false},
        {"maps/flipped.dat",
         [&] {
             std::string bytes = Scrambled(resources.at("maps/flipped.dat"));
             bytes[2500] ^= 0x01;
             return bytes;
         }(),
         true},
        {"maps/cut.dat", Scrambled(resources.at("maps/cut.dat")).substr(0, 2400), true},
        {"sound/cut.mp3", Scrambled(resources.at("sound/cut.mp3")).substr(0, 100), true},
    };
    // A first run fills the cache with the dictionary and the movie.
    {
        RunningProgram launcher(servers.launcher(), {"--headless"});
        ASSERT_EQ(launcher.ReadLine().value_or("").rfind("resource-server ", 0), 0u)
            << launcher.Err();
        launcher.Signal(SIGTERM);
        launcher.ReadRest();
        ASSERT_EQ(launcher.Wait(), 0);
    }
    for (const Cached& file : cached) {
        WriteFile(cache / file.name, file.bytes);
    }
    // A damaged movie: the update fetches it again (its file changed), and the repair finds it
    // current then.
    const fs::path movie = cache / "GameFrame.swf";
    std::string damagedMovie = servers.movie;
    damagedMovie[30000] ^= 0x40;
    WriteFile(movie, damagedMovie);

    WriteFile(servers.nginx.accessLog(), "");
    LauncherRun repaired = RunLauncher(servers.launcher(), {"--repair"});
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_EQ(repaired.out,
              "removed maps/cut.dat: fetched again\n"
              "removed maps/flipped.dat: fetched again\n"
              "removed sound/cut.mp3: fetched again\n"
              "5 cached files checked of 7 resources; 3 damaged files removed, 3 fetched "
              "again.\n")
        << repaired.err;
    EXPECT_NE(repaired.err.find("repair: 5 checked, 3 removed, 3 fetched again"), std::string::npos)
        << repaired.err;
    for (const Cached& file : cached) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(ReadFile(cache / file.name), Scrambled(resources.at(file.name)));
        EXPECT_FALSE(fs::exists(cache / (file.name + ".repair")));
    }
    EXPECT_EQ(ReadFile(movie), servers.movie);
    EXPECT_FALSE(fs::exists(cache / "maps/uncached.dat"));
    std::string log = ReadFile(servers.nginx.accessLog());
    for (const char* fetched :
         {"GET /cdn/maps/flipped.dat ", "GET /cdn/maps/cut.dat ", "GET /cdn/sound/cut.mp3 "}) {
        EXPECT_NE(log.find(fetched), std::string::npos) << fetched << "\n" << log;
    }
    EXPECT_EQ(log.find("town.dat"), std::string::npos) << log;
    EXPECT_EQ(log.find("uncached.dat"), std::string::npos) << log;

    // A current cache is left as it is.
    WriteFile(servers.nginx.accessLog(), "");
    const auto townTime = fs::last_write_time(cache / "maps/town.dat");
    LauncherRun clean = RunLauncher(servers.launcher(), {"--repair"});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out,
              "5 cached files checked of 7 resources; 0 damaged files removed, 0 fetched again. "
              "The cache is in order.\n");
    EXPECT_EQ(fs::last_write_time(cache / "maps/town.dat"), townTime);
    log = ReadFile(servers.nginx.accessLog());
    EXPECT_EQ(log.find("GET /cdn/maps/"), std::string::npos) << log;

    // A damaged file the content server cannot give again is not kept either.
    WriteFile(cache / "maps/town.dat", "broken");
    fs::remove(content / "maps/town.dat");
    LauncherRun failed = RunLauncher(servers.launcher(), {"--repair"});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_NE(failed.out.find("removed maps/town.dat: not fetched again\n"), std::string::npos)
        << failed.out;
    EXPECT_NE(failed.out.find("1 damaged files removed, 0 fetched again, 1 could not be fetched"),
              std::string::npos)
        << failed.out;
    EXPECT_FALSE(fs::exists(cache / "maps/town.dat"));
    EXPECT_FALSE(fs::exists(cache / "maps/town.dat.repair"));

    // A folder of the cache that is a symbolic link is never gone through: what lies behind it
    // is neither read nor removed.
    TempDir outside;
    WriteFile(outside / "cut.mp3", "not the game's");
    fs::remove_all(cache / "sound");
    fs::create_directory_symlink(outside.path(), cache / "sound");
    LauncherRun linked = RunLauncher(servers.launcher(), {"--repair"});
    EXPECT_EQ(linked.out.find("sound/cut.mp3"), std::string::npos) << linked.out;
    EXPECT_EQ(ReadFile(outside / "cut.mp3"), "not the game's");
}

// A repair interrupted while it fetches a removed file again says so, ends with status 1 and
// leaves neither the damaged file nor a part of the new one.
TEST(HeadlessProgramTest, AnInterruptedRepairSaysSoAndLeavesNoPartialFile) {
    testing_support::NginxOptions options;
    options.slowBytesPerSecond = 200000;
    GameServers servers(options, "/slow/cdn");
    ASSERT_TRUE(servers.nginx.Running());
    const std::string big(4 << 20, 'b');
    WriteFile(servers.dir / "resources" / "maps" / "big.dat", big);
    testing_support::ProgramRun published =
        testing_support::RunProgram(testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN"),
                                    {"publish", (servers.dir / "resources").string(), "-o",
                                     (servers.nginx.root() / "slow" / "cdn").string()});
    ASSERT_EQ(published.status, 0) << published.err;
    const fs::path cached = servers.cache() / "maps" / "big.dat";
    WriteFile(cached, "damaged");

    RunningProgram launcher(servers.launcher(), {"--repair"});
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return launcher.Err().find("repair: fetching 1/1") != std::string::npos;
    })) << launcher.Err();
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.ReadRest(),
              "The repair was cancelled: 2 files checked, 1 removed, 0 fetched again.\n");
    EXPECT_EQ(launcher.Wait(), 1);
    EXPECT_FALSE(fs::exists(cached));
    EXPECT_FALSE(fs::exists(cached.string() + ".repair"));
}

// The player's login ticket (in the game address and the game's variables) reaches no line the
// launcher writes, and text from a server cannot drive the terminal: first a game information
// whose content address carries control characters, which the update never gets past, then
// the whole update with the ticket.
TEST(HeadlessProgramTest, KeepsTicketsAndControlCharactersOutOfItsLines) {
    GameServers servers;
    ASSERT_TRUE(servers.nginx.Running());
    const std::string ticket = "PLAYERTICKET0123456789";
    const std::string session = "SESSIONTICKET98765";
    servers.PackageWith({{"firstUrl", servers.nginx.Url("/game.xml?user=demo&ticket=" + ticket)}});
    TempDir logs;
    const RunningProgram::Environment environment = {
        {"LAUNCHER_LOG", (logs / "launcher.log").string()}};
    const std::string hostile = servers.nginx.Url("/none") + "\x1b]0;owned\x07\r\nFAKE LINE";
    WriteFile(servers.nginx.root() / "game.xml",
              "<root><flashVars>sid=" + session + "</flashVars><cdnUrl>" + hostile +
                  "</cdnUrl><asynUrl>" + servers.nginx.Url("/notify?sid=" + session) +
                  "</asynUrl></root>");
    {
        RunningProgram launcher(servers.launcher(), {"--headless"}, environment);
        // No client sends such an address, and the status line says so.
        EXPECT_TRUE(testing_support::WaitUntil([&] {
            return launcher.Err().find("Not an http or https address.") != std::string::npos;
        })) << launcher.Err();
        launcher.Signal(SIGTERM);
        const std::string out = launcher.ReadRest();
        launcher.Wait();
        const std::string err = launcher.Err();
        const std::string log = ReadFile(logs / "launcher.log");
        for (const std::string* text : {&out, &err, &log}) {
            EXPECT_EQ(text->find(ticket), std::string::npos) << *text;
            EXPECT_EQ(text->find(session), std::string::npos) << *text;
            EXPECT_EQ(text->find('\x1b'), std::string::npos) << *text;
            EXPECT_EQ(text->find("\nFAKE LINE"), std::string::npos) << *text;
        }
        // The address is the log's, escaped.
        EXPECT_NE(log.find("/none\\x1B]0;owned\\x07\\x0AFAKE LINE"), std::string::npos) << log;
    }

    servers.PackageWith({{"firstUrl", servers.nginx.Url("/game.xml?user=demo&ticket=" + ticket)}});
    WriteFile(servers.nginx.root() / "game.xml",
              "<root><flashVars>sid=" + session + "</flashVars><cdnUrl>" +
                  servers.nginx.Url("/cdn") + "</cdnUrl><asynUrl>" + servers.nginx.Url("/notify") +
                  "</asynUrl></root>");
    RunningProgram launcher(servers.launcher(), {"--headless"}, environment);
    const std::string address = launcher.ReadLine().value_or("");
    ASSERT_TRUE(address.starts_with("resource-server 127.0.0.1:")) << address << launcher.Err();
    const std::string port = address.substr(std::string("resource-server 127.0.0.1:").size());
    EXPECT_EQ(launcher.ReadLine(), "game-url " + servers.nginx.Url("/game.xml") +
                                       "?user=***&ticket=***&connectPort=" + port +
                                       "&clientversionz=2");
    EXPECT_EQ(launcher.ReadLine(), "ready");
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.Wait(), 0);
    const std::string log = ReadFile(logs / "launcher.log");
    EXPECT_NE(log.find("serving the game's resources on 127.0.0.1:" + port), std::string::npos);
    EXPECT_EQ(log.find(ticket), std::string::npos) << log;
    EXPECT_EQ(launcher.Err().find(ticket), std::string::npos) << launcher.Err();
}

// A newer launcher on the update server ends the run: the script that replaces the launcher is
// started, "updating" is printed, and the replaced launcher is the published one.
TEST(HeadlessProgramTest, HandsOverToANewerLauncher) {
    GameServers servers;
    ASSERT_TRUE(servers.nginx.Running());
    // The published launcher: it ends at once when the script starts it without --headless.
    const std::string published = testing_support::PackagedLauncher();
    WriteFile(servers.nginx.root() / "version.txt", "1.1\n");
    WriteFile(servers.nginx.root() / "Launcher_new", published);

    RunningProgram launcher(servers.launcher(), {"--headless"});
    const std::string out = launcher.ReadRest();
    EXPECT_EQ(launcher.Wait(), 0) << launcher.Err();
    EXPECT_TRUE(out.ends_with("updating\n")) << out;
    ASSERT_TRUE(
        testing_support::WaitUntil([&] { return ReadFile(servers.launcher()) == published; }));
    // The next start of a launcher deletes the script.
    EXPECT_TRUE(fs::exists(servers.cache() / "Launcher_update.sh"));
    // The new launcher goes on with the run: it is started with the old one's options.
    const std::string script = ReadFile(servers.cache() / "Launcher_update.sh");
    EXPECT_TRUE(script.ends_with("exec '" + servers.launcher().string() + "' '--headless'\n"))
        << script;
}

// A newer launcher that would not start is never installed, signed or not: the run goes on to
// serve the game, and the old launcher stays.
TEST(HeadlessProgramTest, KeepsItselfWhenTheNewerLauncherWouldNotStart) {
    GameServers servers;
    ASSERT_TRUE(servers.nginx.Running());
    const std::string old = ReadFile(servers.launcher());
    const std::string bare = ReadFile(Launcher());
    auto key = launcher::GenerateSigningKeyPair();
    ASSERT_TRUE(key);
    struct Case {
        const char* what;
        std::string published;
        bool signedByKey;
    };
    const std::vector<Case> cases = {
        {"the first 4 KiB of a launcher", old.substr(0, 4096), false},
        {"a 32-bit header padded with zeros",
         std::string("\x7f"
                     "ELF\x01\x01\x01",
                     7) +
             std::string(64 * 1024, '\0'),
         false},
        {"a launcher without a skin", bare, false},
        {"a signed launcher without a skin", bare, true},
    };
    WriteFile(servers.nginx.root() / "version.txt", "1.1\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(servers.cache());
        WriteFile(servers.nginx.root() / "Launcher_new", c.published);
        if (c.signedByKey) {
            WriteFile(servers.nginx.root() / "Launcher_new.sig",
                      *launcher::SignData(key->privateKeyPem, c.published));
            servers.PackageWith({{"updatePublicKey", key->publicKeyBase64}});
        } else {
            servers.PackageWith({});
        }
        const std::string packaged = ReadFile(servers.launcher());
        const fs::path log = servers.dir / "launcher.log";
        WriteFile(log, "");
        RunningProgram launcher(servers.launcher(), {"--headless", "--log-file", log.string()});
        ASSERT_TRUE(testing_support::WaitUntil([&] {
            return ReadFile(log).find("self-update: refused the new launcher") != std::string::npos;
        })) << ReadFile(log);
        // The game is served all the same.
        std::optional<std::string> line;
        while ((line = launcher.ReadLine()) && *line != "ready") {
        }
        EXPECT_EQ(line, "ready") << launcher.Err();
        launcher.Signal(SIGTERM);
        EXPECT_EQ(launcher.Wait(), 0) << launcher.Err();
        EXPECT_EQ(ReadFile(servers.launcher()), packaged);
        EXPECT_FALSE(fs::exists(servers.cache() / "Launcher_update.sh"));
        for (const auto& entry : fs::directory_iterator(servers.cache())) {
            EXPECT_FALSE(entry.path().filename().string().ends_with("Launcher_new"))
                << entry.path();
        }
    }
}

// SIGINT while the movie is still downloading: the run ends at once, without "ready", and the
// movie is not left half written.
TEST(HeadlessProgramTest, StopsAnUpdateThatIsInterrupted) {
    testing_support::NginxOptions options;
    options.slowBytesPerSecond = 2000;
    GameServers servers(options, "/slow/cdn");
    ASSERT_TRUE(servers.nginx.Running());
    RunningProgram launcher(servers.launcher(), {"--headless"});
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        return launcher.Err().find("2/4 STEP 2/4") != std::string::npos;
    })) << launcher.Err();
    launcher.Signal(SIGINT);
    EXPECT_EQ(launcher.ReadRest(), "");
    EXPECT_EQ(launcher.Wait(), 1);
    EXPECT_FALSE(fs::exists(servers.cache() / "GameFrame.swf"));
}

}  // namespace

namespace {

// kill -9 in the middle of the movie's download leaves nothing that the launcher would take for
// the movie: only its partial file, with the content server's validator beside it. The next
// start asks nginx for the rest only (Range, If-Range), and the movie ends up whole.
TEST(HeadlessProgramTest, AKilledDownloadLeavesOnlyItsPartialFileAndGoesOnFromThere) {
    TempDir logs;
    testing_support::NginxOptions options;
    options.httpConfig = "  log_format ranges '$uri $status $body_bytes_sent $http_range';\n";
    // Sent evenly (no sendfile, small buffers) at 256 KiB a second.
    options.serverConfig = "    access_log \"" + (logs / "ranges.log").string() + "\" ranges;\n" +
                           "    location /rate/ { limit_rate 262144; sendfile off; "
                           "output_buffers 1 16k; }\n";
    GameServers servers(options, "/rate/cdn");
    ASSERT_TRUE(servers.nginx.Running());
    std::string movie = std::string("FWS\x08", 4);
    for (size_t i = 0; movie.size() < 1024 * 1024; ++i) {
        movie += static_cast<char>((i * 131) % 251);
    }
    WriteFile(servers.dir / "resources" / "GameFrame.swf", movie);
    testing_support::ProgramRun published =
        testing_support::RunProgram(testing_support::ProgramFromEnv("LAUNCHER_PACK_BIN"),
                                    {"publish", (servers.dir / "resources").string(), "-o",
                                     (servers.nginx.root() / "rate/cdn").string()});
    ASSERT_EQ(published.status, 0) << published.err;
    const fs::path partial = servers.cache() / "GameFrame.swf.partial";
    auto partialSize = [&] {
        std::error_code error;
        const uintmax_t size = fs::file_size(partial, error);
        return error ? 0 : size;
    };
    uintmax_t kept = 0;
    {
        RunningProgram launcher(servers.launcher(), {"--headless"});
        ASSERT_TRUE(testing_support::WaitUntil([&] {
            return partialSize() >= movie.size() * 6 / 10;
        })) << launcher.Err();
        launcher.Signal(SIGKILL);
        EXPECT_EQ(launcher.Wait(), -1);
        kept = partialSize();
    }
    EXPECT_LT(kept, movie.size());
    EXPECT_FALSE(fs::exists(servers.cache() / "GameFrame.swf"));
    EXPECT_TRUE(fs::exists(servers.cache() / "GameFrame.swf.partial.validator"));

    RunningProgram launcher(servers.launcher(), {"--headless"});
    ASSERT_TRUE(launcher.ReadLine().has_value());
    ASSERT_TRUE(launcher.ReadLine().has_value());
    ASSERT_EQ(launcher.ReadLine(), "ready") << launcher.Err();
    EXPECT_TRUE(ReadFile(servers.cache() / "GameFrame.swf") == movie);
    EXPECT_FALSE(fs::exists(partial));
    launcher.Signal(SIGTERM);
    EXPECT_EQ(launcher.Wait(), 0);
    // The first request sent at least the bytes kept; the second only the rest.
    std::string last;
    ASSERT_TRUE(testing_support::WaitUntil([&] {
        std::istringstream log(ReadFile(logs / "ranges.log"));
        std::string line;
        int requests = 0;
        while (std::getline(log, line)) {
            if (line.starts_with("/rate/cdn/GameFrame.swf ")) {
                ++requests;
                last = line;
            }
        }
        return requests == 2;
    })) << ReadFile(logs / "ranges.log");
    EXPECT_EQ(last, "/rate/cdn/GameFrame.swf 206 " + std::to_string(movie.size() - kept) +
                        " bytes=" + std::to_string(kept) + "-");
}

}  // namespace
