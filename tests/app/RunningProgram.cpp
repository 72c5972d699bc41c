/*
 * Starts a test program with posix_spawn and gives the test its output. Standard output goes
 * through a close-on-exec pipe whose read end the object keeps, standard error goes to a file in
 * the object's temporary folder, and standard input reads /dev/null. ReadLine buffers chunks from
 * the pipe and hands out whole lines, and ReadRest drains what is left. Wait reaps the child once
 * and then sets pid to -1, after which Signal, Wait and the destructor do nothing to the process.
 * FreePort asks the kernel for an unused loopback port.
 */
#include "RunningProgram.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace app_testing {
namespace {

// Bounds each poll at one minute, so a child that stops writing can't hang the test.
constexpr int kLineGuardMs = 60000;

}  // namespace

RunningProgram::RunningProgram(const std::filesystem::path& program,
                               const std::vector<std::string>& args,
                               const Environment& environment) {
    // The child's environment starts from the test's own, kept in a map so that overrides replace
    // entries by name; entries without '=' are dropped.
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals != nullptr) {
            variables[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
        }
    }
    // An empty optional removes the variable: {"HOME", nullopt} takes HOME out, while {"LANG",
    // "C"} sets or replaces it.
    for (const auto& [name, value] : environment) {
        if (value) {
            variables[name] = *value;
        } else {
            variables.erase(name);
        }
    }
    std::vector<std::string> envText;
    for (const auto& [name, value] : variables) {
        envText.push_back(name + "=" + value);
    }
    // envp and argv point into envText and all, so both must stay alive until posix_spawn returns;
    // each ends with the null pointer the call requires.
    std::vector<char*> envp;
    for (std::string& text : envText) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    std::vector<std::string> all = {program.string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);

    int pipeEnds[2];
    // If the pipe fails, the object keeps pid and output at -1, so Started() is false and ReadLine
    // returns nothing.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return;
    }
    const std::string errPath = (dir / "stderr").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child: the pipe's write end becomes stdout, stderr is opened on the
    // file in dir, and stdin on /dev/null.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t child = 0;
    if (posix_spawn(&child, all[0].c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        pid = child;
    }
    // The parent then closes its own write end, leaving the child as the only writer, so read
    // reports the end once the child exits or if it never started.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    output = pipeEnds[0];
}

RunningProgram::~RunningProgram() {
    // SIGKILL followed by Wait reaps the child, so no zombie is left behind.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        Wait();
    }
    if (output >= 0) {
        ::close(output);
    }
}

std::optional<std::string> RunningProgram::ReadLine() {
    while (true) {
        // Whole lines already buffered are returned before reading again, so a single 4096-byte
        // chunk holding three lines serves three calls.
        size_t end = buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = buffered.substr(0, end);
            buffered.erase(0, end + 1);
            return line;
        }
        if (closed || output < 0) {
            return std::nullopt;
        }
        pollfd wait{output, POLLIN, 0};
        int ready = ::poll(&wait, 1, kLineGuardMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        // A timeout or a poll error returns nothing without setting closed, so a later call polls
        // again.
        if (ready <= 0) {
            return std::nullopt;
        }
        char chunk[4096];
        ssize_t count = ::read(output, chunk, sizeof chunk);
        // A read of 0 (every writer gone) or an error sets closed; the loop then gives out any
        // complete lines still buffered before returning nullopt.
        if (count <= 0) {
            closed = true;
        } else {
            buffered.append(chunk, static_cast<size_t>(count));
        }
    }
}

std::string RunningProgram::ReadRest() {
    std::string rest;
    while (std::optional<std::string> line = ReadLine()) {
        rest += *line + "\n";
    }
    // A last piece without a line end stays in buffered after ReadLine stops, and is appended as
    // it is.
    rest += buffered;
    buffered.clear();
    return rest;
}

void RunningProgram::Signal(int signal) {
    if (pid > 0) {
        ::kill(pid, signal);
    }
}

int RunningProgram::Wait() {
    if (pid <= 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    // A program ended by a signal, such as the destructor's SIGKILL, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunningProgram::Err() const {
    return testing_support::ReadFile(dir / "stderr");
}

// Binding to port 0 lets the kernel pick a port. The socket is closed at once, so the port is only
// known to be free at that moment. Ports of 60000 and above are retried, up to 50 times; after
// that the result is 0.
int FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ::bind(probe, reinterpret_cast<sockaddr*>(&address), size);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size);
        ::close(probe);
        int port = ntohs(address.sin_port);
        if (port < 60000) {
            return port;
        }
    }
    return 0;
}

}  // namespace app_testing
