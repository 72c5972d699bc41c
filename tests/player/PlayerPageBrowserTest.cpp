// The movie player's page, as the page model builds it, in a real browser: Debian's headless
// chromium loads it from a small HTTP server of the test's own at http://127.0.0.1:P/1/, the
// way the Windows front end serves it at https://game.invalid, and plays the probe movie
// (tests/movies/Probe.hx) in the player. The server routes every request through the model.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/TestFiles.h"
#include "common/Waiting.h"
#include "ui/model/PlayerPage.h"

namespace {

using launcher::ui::PlayerRequest;
using testing_support::kWaitLimit;
using testing_support::TempDir;
using testing_support::WaitUntil;
namespace fs = std::filesystem;

struct Response {
    int status = 404;
    std::string type = "text/plain";
    std::string body;
};

// A plain HTTP/1.1 server on 127.0.0.1 that answers each GET by handler(target, head) on a
// thread of its own, one connection at a time once its request is in, and closes it. It stops
// when destroyed, or by itself after lifetime.
class HttpServer {
public:
    using Handler = std::function<Response(const std::string& target, const std::string& head)>;

    HttpServer(Handler handler, std::chrono::milliseconds lifetime) : handler_(std::move(handler)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::listen(listener_, 64) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
            thread_ = std::thread([this, lifetime] { Run(lifetime); });
        }
    }
    ~HttpServer() {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        ::close(listener_);
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const { return port_; }

private:
    struct Client {
        int fd;
        std::string received;
    };

    void Run(std::chrono::milliseconds lifetime) {
        const auto end = std::chrono::steady_clock::now() + lifetime;
        std::vector<Client> clients;
        while (!stopping_ && std::chrono::steady_clock::now() < end) {
            std::vector<pollfd> watched{{listener_, POLLIN, 0}};
            for (const Client& client : clients) {
                watched.push_back({client.fd, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), 100) <= 0) {
                continue;
            }
            // Reads what arrived; answers and drops the clients whose request is complete.
            std::vector<Client> open;
            for (size_t i = 0; i < clients.size(); ++i) {
                Client& client = clients[i];
                if ((watched[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                    open.push_back(std::move(client));
                    continue;
                }
                char buffer[8192];
                const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    client.received.append(buffer, static_cast<size_t>(got));
                }
                if (got > 0 && client.received.find("\r\n\r\n") == std::string::npos &&
                    client.received.size() < 65536) {
                    open.push_back(std::move(client));
                    continue;
                }
                if (got > 0) {
                    Answer(client);
                }
                ::close(client.fd);
            }
            clients = std::move(open);
            if (watched[0].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    clients.push_back({fd, {}});
                }
            }
        }
        for (const Client& client : clients) {
            ::close(client.fd);
        }
    }

    void Answer(const Client& client) {
        const std::string& head = client.received;
        const size_t start = head.find(' ');
        const size_t end = head.find(' ', start + 1);
        Response response;
        if (head.starts_with("GET ") && end != std::string::npos) {
            response = handler_(head.substr(start + 1, end - start - 1), head);
        } else {
            response.status = 405;
        }
        std::string reply =
            "HTTP/1.1 " + std::to_string(response.status) + " X\r\nContent-Type: " + response.type +
            "\r\nContent-Length: " + std::to_string(response.body.size()) +
            "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + response.body;
        // Blocking: the browser reads what it asked for.
        const int flags = ::fcntl(client.fd, F_GETFL);
        ::fcntl(client.fd, F_SETFL, flags & ~O_NONBLOCK);
        size_t sent = 0;
        while (sent < reply.size()) {
            const ssize_t wrote =
                ::send(client.fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) {
                break;
            }
            sent += static_cast<size_t>(wrote);
        }
    }

    Handler handler_;
    int listener_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// The browser, as a process group of its own, ended with the test.
class Browser {
public:
    Browser(const fs::path& program, const std::vector<std::string>& args, const fs::path& log) {
        std::vector<std::string> all{program.string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Browser() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(-pid_, SIGTERM);
        int status = 0;
        if (!WaitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                       std::chrono::seconds(10))) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // What is left of the group (its helper processes).
        ::kill(-pid_, SIGKILL);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

private:
    pid_t pid_ = -1;
};

fs::path FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const fs::path candidate = fs::path(folders.substr(start, end - start)) / name;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return {};
}

// The invoke XML of the probe movie's report JsCallClient("0", values...).
std::string ProbeReport(const std::vector<std::string>& values) {
    std::string xml =
        "<invoke name=\"JsCallClient\" returntype=\"xml\"><arguments>"
        "<string>0</string>";
    for (const std::string& value : values) {
        xml += "<string>" + value + "</string>";
    }
    return xml + "</arguments></invoke>";
}

// Runs the scripts the test hands the page, one at a time, the way a front end runs them in
// its web view.
// Runs the scripts the test gives it, each as a script file of the player's folder: the page
// runs no inline script.
constexpr char kDriverScript[] = R"(
"use strict";
(() => {
    let count = 0;
    (function next() {
        const script = document.createElement("script");
        script.src = `/ruffle/test-next.js?${++count}`;
        script.onload = () => {
            script.remove();
            setTimeout(next, 50);
        };
        script.onerror = () => setTimeout(next, 200);
        document.head.appendChild(script);
    })();
})();
)";

// What the page told the server, and the scripts it is to run.
struct PageTraffic {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::string> states;
    std::vector<std::pair<std::string, std::string>> fsCommands;
    std::deque<std::string> scripts;
    int denied = 0;

    bool HasCall(const std::string& xml) {
        std::lock_guard lock(mutex);
        return std::find(calls.begin(), calls.end(), xml) != calls.end();
    }
    bool HasState(const std::string& state) {
        std::lock_guard lock(mutex);
        return std::find(states.begin(), states.end(), state) != states.end();
    }
    void Run(std::string script) {
        std::lock_guard lock(mutex);
        scripts.push_back(std::move(script));
    }
    std::string Shown() {
        std::lock_guard lock(mutex);
        std::string text = "calls:";
        for (const std::string& call : calls) {
            text += "\n  " + call;
        }
        text += "\nstates:";
        for (const std::string& state : states) {
            text += " [" + state + "]";
        }
        return text;
    }
};

TEST(PlayerPageBrowserTest, MovieAndLauncherCallEachOtherThroughThePage) {
    const fs::path chromium = FindInPath("chromium");
    if (chromium.empty()) {
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it)";
    }
    const fs::path dist = LAUNCHER_PLAYER_DIST;
    const fs::path hostScript = fs::path(LAUNCHER_PLAYER_PAGE) / "host.js";
    const std::string movie = testing_support::ReadFile(LAUNCHER_PROBE_MOVIE);
    ASSERT_FALSE(movie.empty()) << LAUNCHER_PROBE_MOVIE;
    ASSERT_TRUE(fs::is_regular_file(dist / "ruffle.js")) << dist;

    PageTraffic traffic;
    std::string origin;
    const std::string pageKey = launcher::ui::NewPlayerPageKey();
    const auto serve = [&](const std::string& target, const std::string& head) -> Response {
        if (target == "/ruffle/test-driver.js") {
            return {200, "text/javascript", kDriverScript};
        }
        if (target.starts_with("/ruffle/test-next.js?")) {
            std::lock_guard lock(traffic.mutex);
            std::string script;
            if (!traffic.scripts.empty()) {
                script = std::move(traffic.scripts.front());
                traffic.scripts.pop_front();
            }
            return {200, "text/javascript", script};
        }
        // The document that asked: the browser names a request of the page's own origin so.
        std::string lowerHead = head;
        std::transform(lowerHead.begin(), lowerHead.end(), lowerHead.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        const bool sameOrigin =
            lowerHead.find("\r\nsec-fetch-site: same-origin\r\n") != std::string::npos;
        const PlayerRequest request = launcher::ui::RoutePlayerRequest(
            origin + target, origin, sameOrigin ? origin : "",
            [&](int player) { return player == 1 ? pageKey : std::string(); });
        const std::string type(launcher::ui::PlayerContentType(target.substr(0, target.find('?'))));
        using Kind = PlayerRequest::Kind;
        switch (request.kind) {
            case Kind::kPlayerFile: {
                const fs::path file = request.name == "host.js" ? hostScript : dist / request.name;
                if (!fs::is_regular_file(file)) {
                    return {};
                }
                return {200, type, testing_support::ReadFile(file)};
            }
            case Kind::kPage: {
                if (request.player != 1) {
                    return {};
                }
                launcher::ui::PlayerPageSettings settings;
                settings.base = launcher::ui::PlayerPageBase(origin, 1);
                settings.publicPath = launcher::ui::PlayerFilesPath(origin);
                settings.backgroundRgb = 0x102030;
                settings.key = pageKey;
                std::string page = launcher::ui::PlayerPageHtml(settings);
                page.insert(page.find("</head>"),
                            "<script src=\"/ruffle/test-driver.js\"></script>");
                return {200, type, page};
            }
            case Kind::kMovie:
                return {200, type, movie};
            case Kind::kCall:
            case Kind::kFsCommand:
            case Kind::kState: {
                std::lock_guard lock(traffic.mutex);
                if (request.kind == Kind::kCall) {
                    traffic.calls.push_back(request.text);
                } else if (request.kind == Kind::kFsCommand) {
                    traffic.fsCommands.push_back(launcher::ui::ParseFsCommandText(request.text));
                } else {
                    traffic.states.push_back(request.text);
                }
                return {200, type, ""};
            }
            case Kind::kDenied: {
                std::lock_guard lock(traffic.mutex);
                ++traffic.denied;
                return {403, "text/plain", ""};
            }
            case Kind::kNotFound:
                break;
        }
        return {};
    };
    HttpServer server(serve, 3 * kWaitLimit);
    ASSERT_NE(server.port(), 0);
    origin = "http://127.0.0.1:" + std::to_string(server.port());

    // A call asked for before the movie runs waits until the movie has registered its function.
    traffic.Run(launcher::ui::PlayerCallMovieScript("_InitGameParams", {"port=4321&user=a b"}));

    TempDir profile;
    const Browser browser(
        chromium,
        {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
         "--disable-crash-reporter", "--disable-breakpad", "--mute-audio",
         "--enable-logging=stderr", "--user-data-dir=" + (profile / "profile").string(),
         launcher::ui::PlayerPageUrl(origin, 1)},
        profile / "chromium.log");
    const auto shown = [&] {
        const std::string log = testing_support::ReadFile(profile / "chromium.log");
        return traffic.Shown() + "\nchromium's log (its end):\n" +
               log.substr(log.size() - std::min<size_t>(log.size(), 20000));
    };

    // The movie's external-interface calls arrive as invoke XML, in order: its functions are
    // registered, then the waiting call reached one of them.
    const std::string init = ProbeReport({"init", "port=4321&amp;user=a b"});
    // The page says that the movie is loaded, and that its first frame is on screen.
    ASSERT_TRUE(WaitUntil([&] {
        return traffic.HasCall(init) && traffic.HasState("loaded") && traffic.HasState("drawn");
    })) << shown();
    {
        std::lock_guard lock(traffic.mutex);
        ASSERT_GE(traffic.calls.size(), 2u);
        EXPECT_EQ(traffic.calls[0], ProbeReport({"ready"}));
        EXPECT_EQ(traffic.calls[1], init);
        std::vector<std::string> states = traffic.states;
        std::sort(states.begin(), states.end());
        EXPECT_EQ(states, (std::vector<std::string>{"drawn", "loaded"}));
        EXPECT_EQ(traffic.denied, 0);
    }

    // Calls into the movie with values the page must not take for script or markup; the movie
    // calls back with them. A function name the movie chooses arrives as a name: nothing runs.
    const std::string awkward = "a<b>&\"c'</script>\xe6\xb8\xb8";
    const std::string awkwardXml = "a&lt;b&gt;&amp;&quot;c&apos;&lt;/script&gt;\xe6\xb8\xb8";
    traffic.Run(launcher::ui::PlayerCallMovieScript("ClientCallJs", {"7", awkward}));
    traffic.Run(launcher::ui::PlayerCallMovieScript("Perform", {"document.title='owned'", "x"}));
    traffic.Run(launcher::ui::PlayerCallMovieScript("FsCommand", {"quit", awkward}));
    traffic.Run(launcher::ui::PlayerCallMovieScript("Perform", {"JsCallClient", "0", "done"}));
    ASSERT_TRUE(WaitUntil([&] { return traffic.HasCall(ProbeReport({"done"})); })) << shown();
    const std::string log = shown();
    std::lock_guard lock(traffic.mutex);
    const std::vector<std::string> expected{
        ProbeReport({"event", "7", awkwardXml}),
        "<invoke name=\"document.title=&apos;owned&apos;\" returntype=\"xml\"><arguments>"
        "<string>x</string></arguments></invoke>",
        ProbeReport({"done"}),
    };
    EXPECT_EQ(std::vector<std::string>(traffic.calls.begin() + 2, traffic.calls.end()), expected)
        << log;
    const std::vector<std::pair<std::string, std::string>> fsCommands{{"quit", awkward}};
    EXPECT_EQ(traffic.fsCommands, fsCommands);
}

}  // namespace
