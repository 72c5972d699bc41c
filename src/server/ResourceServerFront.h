#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace launcher {

class CSessionServer;

// The one resource server of the process, as the update flow and the application drive it.
// Called on one thread (the main thread).
class ResourceServerFront {
public:
    static ResourceServerFront& Instance();

    // Listens on 127.0.0.1 at the first free port of firstPort .. firstPort + 199 (firstPort 0
    // takes a port the system picks). Answers the bound port, -1 when the socket library cannot
    // start, or -2 when none of the ports could be bound. Connections wait until
    // StartProcessing.
    int StartServer(int firstPort);
    // Starts serving the connections; false without a server.
    bool StartProcessing();
    // Adds the dictionary file's checksums to the process-wide dictionary, on a thread of its
    // own: the loading thread holds the dictionary's lock before this returns, so that requests
    // wait for the whole dictionary while the caller goes on. A failed load is logged. False
    // only when the file could not be loaded here, without a thread.
    bool LoadCheckDictionary(const std::filesystem::path& dictionaryFile);
    // The cache folder of new connections, at most 259 UTF-16 units (a longer one is ignored).
    // May be called before StartServer.
    void SetResourceDirectory(const std::filesystem::path& directory);
    // The content server's base URL for new connections, at most 127 bytes (a longer one is
    // ignored). May be called before StartServer.
    void SetContentBaseUrl(const std::string& url);
    // Names of files in the resource directory that belong to the update (the dictionary and
    // the main movie), given once the update has brought them up to date: requests for them are
    // answered from them as they lie while they stay as they are now, otherwise from the content
    // server, and they are never rewritten. May be called before StartServer.
    void SetUpdateFiles(const std::vector<std::string>& names);
    // Connections held at once at most; 0 (the default) takes what the system allows (see
    // CCustomServerSocket::SetMaxClients). Takes effect at the next StartServer.
    void SetMaxConnections(int count);
    // Ends the server and every connection, and empties the dictionary.
    void StopServer();

    // Connections the server holds, lost ones not yet destroyed included; 0 without a server.
    int ConnectionCount() const;

private:
    ResourceServerFront();
    ~ResourceServerFront();

    void JoinDictionaryLoader();

    std::unique_ptr<CSessionServer> server;
    std::thread dictionaryLoader;
    // Socket library starts not yet released.
    int libraryStarts = 0;
    std::filesystem::path resourceDirectory;
    std::string contentBaseUrl;
    std::vector<std::string> updateFiles;
    int maxConnections = 0;
};

}  // namespace launcher
