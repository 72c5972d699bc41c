#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/WorkSocket.h"

namespace ostlib::inet::socket {

// The server side of one accepted connection.
class CCustomServerClientSocket : public CCustomWorkSocket {
public:
    // Takes over the accepted handle; a null peer leaves address, text and port zero.
    CCustomServerClientSocket(SocketHandle handle, const Ipv4Address* peer);

    // The tick of the connection's last traffic, or of its start when it has had none.
    uint64_t IdleSince() const { return std::max(lastActivity, connectTime); }

protected:
    Ipv4Address remoteAddress;
    // "a.b.c.d"
    std::wstring remoteIP;
    int remotePort = 0;
};

// A listening socket with an accept thread, which only accepts connections and queues them,
// and a processing thread, which gives every connection its passes.
//
// The processing thread runs up to runsPerCycle passes back to back while connections have work
// at once, then waits for readiness of their sockets or a wake-up (new connection, WakeProcessing,
// Stop), at most until the cycle's pause is over.
class CCustomServerSocket : public CCustomWorkSocket {
public:
    // Connections held at once at most where the system sets no limit on open handles, and at
    // most anywhere.
    static constexpr int kMaxClientsCeiling = 65536;
    // Handles of the process kept back from the connections: files, the HTTP client's
    // transfers, the listening socket and the like.
    static constexpr int64_t kReservedHandles = 256;

    CCustomServerSocket();
    // Stops the server (a derived class stops it earlier, while its own parts still exist).
    ~CCustomServerSocket() override;

    void SetServerName(const std::wstring& text);
    void SetBindAddress(const std::wstring& text);
    void SetBindPort(int port) { bindPort = port; }
    // Connections held at once at most; 0 (the default) takes what the system allows: Start
    // raises the process's limit of open handles as far as it may and leaves kReservedHandles
    // of it to the rest of the process. A connection beyond the limit is accepted and served,
    // and the one idle longest is closed instead (lost ones, which hold no socket, first). Set
    // before Start.
    void SetMaxClients(int count) { configuredMaxClients = count; }
    int MaxClients() const { return maxClients.load(); }

    // Opens, binds and listens, and starts the accept thread; true when already started. After
    // a failed Start call Stop.
    bool Start();
    // Starts serving the connections; false while the server is not started.
    bool StartProcessThread();
    // Ends both threads, closes the listening socket and every connection. Nothing when stopped.
    void Stop();

    // Makes the processing thread run a pass now. Any thread may call it.
    void WakeProcessing() { processWaiter->Wake(); }

    // The server's pass: every connection's pass, then OnRun.
    void SingleRun() override;

    // Connections held now, lost ones that are still listed included.
    int ClientCount() const { return clientCount.load(); }

protected:
    virtual CCustomServerClientSocket* CreateClientSocket(SocketHandle handle,
                                                          const Ipv4Address* peer) = 0;
    virtual void DestroyClientSocket(CCustomServerClientSocket* client) { delete client; }
    virtual void OnProcessThreadStart() {}
    virtual void OnProcessThreadStop() {}
    virtual void ProcessClients();
    virtual void CloseAllClients();

    // Removes the client at index from the main list and destroys it (processing thread).
    void RemoveClient(int index);
    // Closes and removes the connections idle longest while more than MaxClients are held
    // (processing thread, after the client queue was flushed).
    void EvictBeyondLimit();
    // The processing thread's wake-up, for components that outlive a pass (it outlives the
    // server while they hold it).
    std::shared_ptr<launcher::platform::SocketWaiter> ProcessWaiter() const {
        return processWaiter;
    }

    std::atomic<int> acceptStopped{1};
    std::atomic<int> processStopped{1};
    std::wstring name;
    std::wstring bindAddress = L"0.0.0.0";
    int bindPort = 0;
    int runsPerCycle = 5;
    int64_t cycleTime = 300;
    sync::lock::CCSLock clientLock;
    // The main list belongs to the processing thread; the accept thread adds through Add.
    container::CQueueList<CCustomServerClientSocket*> clients;

private:
    void AcceptThreadRoutine();
    void ProcessThreadRoutine();
    void AcceptOne(SocketHandle accepted, const Ipv4Address& peer);
    bool ClientsWantPass();
    // Waits for readiness of the connections or a wake-up, at most pauseMs; not at all when a
    // connection has work at once.
    void WaitForActivity(int pauseMs);

    std::atomic<int> clientCount{0};
    int configuredMaxClients = 0;
    std::atomic<int> maxClients{kMaxClientsCeiling};
    std::vector<int> evictionOrder;
    std::thread acceptThread;
    std::thread processThread;
    launcher::platform::SocketWaiter acceptWaiter;
    std::shared_ptr<launcher::platform::SocketWaiter> processWaiter;
    std::vector<launcher::platform::SocketWaiter::Entry> waitEntries;
    std::vector<CCustomServerClientSocket*> waitClients;
};

}  // namespace ostlib::inet::socket
