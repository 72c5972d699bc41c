#include "server/ServerSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <utility>

#include "platform/Process.h"
#include "support/Clock.h"
#include "support/Log.h"
#include "support/Unicode.h"

namespace ostlib::inet::socket {
namespace {

using launcher::WideToUtf8;
using sync::lock::ScopedLock;

constexpr int kAcceptWaitMs = 3000;
constexpr int kAcceptFailurePauseMs = 1000;
constexpr int kClientSocketBufferBytes = 32768;
constexpr int64_t kLongestPauseMs = 20;
constexpr size_t kMaxTextUnits = 255;

std::wstring Limited(const std::wstring& text) {
    return text.substr(0, kMaxTextUnits);
}

// The connections the process can hold beside its other handles, with its limit of open handles
// raised as far as it may be.
int ClientLimitOfSystem() {
    std::optional<int64_t> handles = launcher::platform::RaiseOpenFileLimit();
    if (!handles) {
        return CCustomServerSocket::kMaxClientsCeiling;
    }
    // A small limit keeps at least half of it for the connections.
    int64_t usable = std::max(*handles - CCustomServerSocket::kReservedHandles, *handles / 2);
    return static_cast<int>(
        std::clamp<int64_t>(usable, 1, CCustomServerSocket::kMaxClientsCeiling));
}

}  // namespace

CCustomServerClientSocket::CCustomServerClientSocket(SocketHandle handle, const Ipv4Address* peer) {
    connectTime = GetTick64();
    AttachSocket(handle);
    if (peer != nullptr) {
        remoteAddress = *peer;
        wchar_t text[32];
        std::swprintf(text, sizeof text / sizeof text[0], L"%d.%d.%d.%d", peer->bytes[0],
                      peer->bytes[1], peer->bytes[2], peer->bytes[3]);
        remoteIP = text;
        remotePort = peer->port;
    }
}

CCustomServerSocket::CCustomServerSocket()
    : clients(&clientLock), processWaiter(std::make_shared<launcher::platform::SocketWaiter>()) {}

CCustomServerSocket::~CCustomServerSocket() {
    Stop();
}

void CCustomServerSocket::SetServerName(const std::wstring& text) {
    name = Limited(text);
}

void CCustomServerSocket::SetBindAddress(const std::wstring& text) {
    bindAddress = Limited(text);
}

bool CCustomServerSocket::Start() {
    int stopped = 1;
    if (!acceptStopped.compare_exchange_strong(stopped, 0)) {
        return true;
    }
    maxClients.store(configuredMaxClients > 0 ? configuredMaxClients : ClientLimitOfSystem());
    std::string serverName = WideToUtf8(name);
    SocketHandle created;
    int code = CreateSocket(&created);
    if (code != 0) {
        LogError(code, "创建{}服务套接字失败", serverName.c_str());
        return false;
    }
    AttachSocket(created);
    // The listening socket never has a connected peer; only accepted connections do.
    connected = false;
    // Non-blocking, so that a connection withdrawn between the wait and accept never blocks the
    // accept thread.
    SetBlockMode(false);
    code = BindHost(bindAddress, bindPort);
    if (code != 0) {
        LogError(code, "绑定{}服务器套接字到{}:{}失败", serverName.c_str(),
                 WideToUtf8(bindAddress).c_str(), bindPort);
        return false;
    }
    // A burst of connections (the game's movie opens several at once) must not overflow the
    // queue: a refused connect is retried only after a second.
    code = Listen(launcher::platform::kMaxListenBacklog);
    if (code != 0) {
        LogError(code, "无法在{}:{}端口监听{}服务", WideToUtf8(bindAddress).c_str(), bindPort,
                 serverName.c_str());
        return false;
    }
    processStopped.store(0);
    acceptThread = std::thread(&CCustomServerSocket::AcceptThreadRoutine, this);
    return true;
}

bool CCustomServerSocket::StartProcessThread() {
    if (processThread.joinable()) {
        return true;
    }
    // Without a started server the thread would end at once.
    if (acceptStopped.load() != 0) {
        return false;
    }
    processThread = std::thread(&CCustomServerSocket::ProcessThreadRoutine, this);
    return true;
}

void CCustomServerSocket::Stop() {
    int started = 0;
    if (!acceptStopped.compare_exchange_strong(started, 1)) {
        return;
    }
    if (acceptThread.joinable()) {
        acceptWaiter.Wake();
        acceptThread.join();
    }
    processStopped.store(1);
    Close();
    if (processThread.joinable()) {
        processWaiter->Wake();
        processThread.join();
    }
    // Connections accepted while no processing thread ran.
    CloseAllClients();
}

void CCustomServerSocket::SingleRun() {
    ProcessClients();
    OnRun();
}

void CCustomServerSocket::ProcessClients() {
    clients.Flush();
    EvictBeyondLimit();
    for (int i = clients.Count() - 1; i >= 0; --i) {
        clients[i]->SingleRun();
        if (!clients[i]->IsConnected()) {
            RemoveClient(i);
        }
    }
}

void CCustomServerSocket::RemoveClient(int index) {
    CCustomServerClientSocket* client = clients[index];
    {
        ScopedLock scope(clientLock);
        clients.RemoveAt(index);
    }
    --clientCount;
    DestroyClientSocket(client);
}

void CCustomServerSocket::EvictBeyondLimit() {
    const int excess = clients.Count() - maxClients.load();
    if (excess <= 0) {
        return;
    }
    evictionOrder.resize(static_cast<size_t>(clients.Count()));
    for (int i = 0; i < clients.Count(); ++i) {
        evictionOrder[static_cast<size_t>(i)] = i;
    }
    // Lost connections first, then the longest idle: a new connection is the last to go.
    auto rank = [this](int index) {
        const CCustomServerClientSocket* client = clients[index];
        return std::pair(client->IsConnected(), client->IdleSince());
    };
    std::partial_sort(evictionOrder.begin(), evictionOrder.begin() + excess, evictionOrder.end(),
                      [&](int a, int b) { return rank(a) < rank(b); });
    evictionOrder.resize(static_cast<size_t>(excess));
    // Removed from the highest index down, so that the others keep their places.
    std::sort(evictionOrder.begin(), evictionOrder.end(), std::greater<>());
    for (int index : evictionOrder) {
        if (clients[index]->IsConnected()) {
            Log(LogLevel::kInfo, "{} connections held, closing the one idle longest",
                clients.Count());
            clients[index]->Close();
        }
        RemoveClient(index);
    }
}

void CCustomServerSocket::CloseAllClients() {
    ScopedLock scope(clientLock);
    clients.Flush();
    for (int i = clients.Count() - 1; i >= 0; --i) {
        if (clients[i] != nullptr) {
            clients[i]->Close();
            DestroyClientSocket(clients[i]);
            --clientCount;
        }
    }
    clients.Clear();
}

void CCustomServerSocket::AcceptThreadRoutine() {
    while (acceptStopped.load() == 0) {
        SocketHandle accepted;
        Ipv4Address peer;
        int code = AcceptWithTimeout(kAcceptWaitMs, acceptWaiter, &accepted, &peer);
        if (code == 0) {
            if (acceptStopped.load() != 0) {
                launcher::platform::SocketClose(accepted);
                break;
            }
            AcceptOne(accepted, peer);
        } else if (code != kAcceptTimeout) {
            // A peer that withdraws its connection or a shortage of handles passes; the thread
            // keeps accepting after a pause, so the server stays reachable.
            LogError(code, "CCustomServerSocket::ServerSocketAcceptThreadRoutine错误");
            acceptWaiter.Wait(nullptr, 0, kAcceptFailurePauseMs);
        }
    }
    processStopped.store(1);
    WakeProcessing();
}

void CCustomServerSocket::AcceptOne(SocketHandle accepted, const Ipv4Address& peer) {
    CCustomServerClientSocket* client = CreateClientSocket(accepted, &peer);
    if (client == nullptr) {
        launcher::platform::SocketClose(accepted);
        return;
    }
    std::string serverName = WideToUtf8(name);
    int code = client->SetBlockMode(false);
    if (code != 0) {
        LogError(code, "无法将{}套接字接受的连接设置为非阻塞模式", serverName.c_str());
        DestroyClientSocket(client);
        return;
    }
    code = client->SetRecvBufferSize(kClientSocketBufferBytes);
    if (code != 0) {
        LogError(code, "无法将{}套接字接受的连接调整接受缓冲区大小", serverName.c_str());
    }
    code = client->SetSendBufferSize(kClientSocketBufferBytes);
    if (code != 0) {
        LogError(code, "无法将{}套接字接受的连接调整发送缓冲区大小", serverName.c_str());
    }
    // Answers go out at once; one answer is one packet, and the peer's delayed acknowledgement
    // must not hold back the next.
    client->SetNoDelay();
    if (client->IsConnected() && clients.Add(client)) {
        ++clientCount;
        WakeProcessing();
    } else {
        DestroyClientSocket(client);
    }
    // No pause behind it: a burst of connections would keep the ones behind it waiting in the
    // listening queue, a millisecond each.
    Log(LogLevel::kInfo, "接入新连接");
}

void CCustomServerSocket::ProcessThreadRoutine() {
    OnProcessThreadStart();
    while (processStopped.load() == 0) {
        uint64_t t0 = GetTick64();
        SingleRun();
        int runs = 1;
        int64_t pause;
        for (;;) {
            auto elapsed = static_cast<int64_t>(GetTick64() - t0);
            if (elapsed >= cycleTime) {
                pause = 1;
                break;
            }
            if (runs >= runsPerCycle || !ClientsWantPass()) {
                pause = std::min(cycleTime - elapsed, kLongestPauseMs);
                break;
            }
            SingleRun();
            ++runs;
        }
        WaitForActivity(static_cast<int>(pause));
    }
    OnProcessThreadStop();
    CloseAllClients();
}

bool CCustomServerSocket::ClientsWantPass() {
    for (int i = 0; i < clients.Count(); ++i) {
        if (clients[i]->WantsPass()) {
            return true;
        }
    }
    return false;
}

void CCustomServerSocket::WaitForActivity(int pauseMs) {
    waitEntries.clear();
    waitClients.clear();
    int timeout = pauseMs;
    for (int i = 0; i < clients.Count(); ++i) {
        CCustomServerClientSocket* client = clients[i];
        if (!client->IsConnected()) {
            continue;
        }
        if (client->WantsPass()) {
            timeout = 0;
        }
        launcher::platform::SocketWaiter::Entry entry;
        entry.socket = client->GetHandle();
        entry.wantRead = client->WantsRead();
        entry.wantWrite = client->IsSendBlocked();
        waitEntries.push_back(entry);
        waitClients.push_back(client);
    }
    if (processWaiter->Wait(waitEntries.data(), waitEntries.size(), timeout) <= 0) {
        return;
    }
    for (size_t i = 0; i < waitEntries.size(); ++i) {
        if (waitEntries[i].readable) {
            waitClients[i]->SetReadable();
        }
        if (waitEntries[i].writable) {
            waitClients[i]->SetWritable();
        }
    }
}

}  // namespace ostlib::inet::socket
