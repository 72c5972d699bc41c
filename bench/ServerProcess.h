#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "server/ResourceServerFront.h"

namespace bench {

// The resource server in a process of its own, as nginx serves from its own worker process:
// the benchmark's client threads share a process with neither peer.
struct ServerProcess {
    pid_t pid = -1;
    int port = 0;
};

// Forks; the child sets the process's resource server up with start, which answers the port it
// serves on (0: it could not), and serves until it is ended.
inline std::optional<ServerProcess> StartServerProcess(
    const std::function<int(launcher::ResourceServerFront&)>& start) {
    int portPipe[2];
    if (::pipe(portPipe) != 0) {
        return std::nullopt;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(portPipe[0]);
        const int port = start(launcher::ResourceServerFront::Instance());
        if (::write(portPipe[1], &port, sizeof port) != sizeof port || port <= 0) {
            ::_exit(1);
        }
        for (;;) {
            ::pause();
        }
    }
    ::close(portPipe[1]);
    int port = 0;
    const bool told = pid > 0 && ::read(portPipe[0], &port, sizeof port) == sizeof port;
    ::close(portPipe[0]);
    if (!told || port <= 0) {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        return std::nullopt;
    }
    return ServerProcess{pid, port};
}

inline void StopServerProcess(const ServerProcess& server) {
    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
}

}  // namespace bench
