// demo-client: a stand-in for the game movie. Connects to the launcher's resource server, says
// hello, asks for resources by name and tells what came back and from where.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "protocol-client/ProtocolClient.h"

namespace fs = std::filesystem;
using launcher::ProtocolClient;

namespace {

// Printed to stdout for -h or --help, and to stderr with exit code 2 when the port is missing or
// out of range or no name is given.
constexpr const char* kUsage =
    "Usage: demo-client --port PORT [--cache DIR] NAME...\n"
    "Asks the launcher's resource server on 127.0.0.1:PORT for each resource NAME, in order,\n"
    "and prints what it answered. With --cache (the launcher's resource folder) it also says\n"
    "whether a cached copy was there before the request.\n";

bool IsPrintable(const std::string& text) {
    for (unsigned char c : text) {
        // Only control bytes below 0x20 other than newline, carriage return and tab make a text
        // unprintable; bytes from 0x80 up pass, so UTF-8 text passes, and an empty text counts as
        // printable.
        if (c < 0x20 && c != '\n' && c != '\r' && c != '\t') {
            return false;
        }
    }
    return true;
}

// The launcher stores a downloaded resource right after answering; give it a moment.
bool WaitForFile(const fs::path& path) {
    // Polls 300 times with 10 ms pauses, about three seconds in all, before reporting that the
    // file never appeared.
    for (int i = 0; i < 300; ++i) {
        if (fs::exists(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    fs::path cache;
    std::vector<std::string> names;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        // A --port or --cache given as the last argument has no value, so it falls through and
        // becomes a resource name; atoi yields 0 for a non-number, which the range check below
        // refuses.
        if (arg == "--port" && i + 1 < argc) {
            port = std::atoi(argv[++i]);
            continue;
        }
        if (arg == "--cache" && i + 1 < argc) {
            cache = argv[++i];
            continue;
        }
        names.push_back(arg);
    }
    if (port <= 0 || port > 65535 || names.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    ProtocolClient client;
    // Connect, SendHello and ReadServerHello run in this order and stop at the first failure,
    // which ends the program with exit code 1.
    if (!client.Connect(static_cast<uint16_t>(port)) || !client.SendHello() ||
        !client.ReadServerHello()) {
        std::fprintf(stderr, "demo-client: no hello from 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("   connected to 127.0.0.1:%d, hello answered\n", port);

    int failures = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Checked before the request, because the launcher may store the file right after
        // answering, and the file would then look as if it had been cached.
        bool wasCached = !cache.empty() && fs::exists(cache / name);
        // Request numbers start at 1 and follow the order of the names on the command line.
        client.Send(ProtocolClient::GetFilePacket(static_cast<int32_t>(i + 1), 0, 0, "demo", name));
        auto answer = client.ReadFileAnswer();
        if (!answer) {
            std::printf("   %-18s no answer\n", name.c_str());
            ++failures;
            continue;
        }
        // A refused resource is reported but not counted in failures, so it does not change the
        // exit code.
        if (answer->failed) {
            std::printf("   %-18s not available: the content server answered %d bytes for %s\n",
                        name.c_str(), answer->size, answer->url.c_str());
            continue;
        }
        std::string from = cache.empty() ? ""
                           : wasCached   ? ", served from the launcher's cache"
                                         : ", not cached yet: fetched from the content server";
        std::printf("   %-18s %zu bytes%s\n", name.c_str(), answer->content.size(), from.c_str());
        if (!cache.empty() && !wasCached && WaitForFile(cache / name)) {
            std::printf("   %-18s now stored in the launcher's cache\n", "");
        }
        // Only texts of at most 200 bytes are quoted, with trailing line ends trimmed: "hello\r\n"
        // prints as "hello".
        if (IsPrintable(answer->content) && answer->content.size() <= 200) {
            std::string text = answer->content;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            std::printf("   %-18s \"%s\"\n", "", text.c_str());
        }
    }
    // Exit code 1 only when at least one request got no answer.
    return failures == 0 ? 0 : 1;
}
