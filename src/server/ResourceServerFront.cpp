/*
 * Holds the settings of the process's single resource server and hands them to a CSessionServer
 * created at the first StartServer, passing later changes on while it exists. StartServer counts
 * socket library starts so that StopServer can release each one. StopServer also clears the
 * directory and URL and empties the hash dictionary. Dictionary loads run on a thread that holds
 * the dictionary lock until they finish.
 */
#include "server/ResourceServerFront.h"

#include <system_error>

#include "platform/Socket.h"
#include "server/SessionServer.h"
#include "support/Log.h"
#include "support/Unicode.h"
#include "update/HashDictionary.h"

namespace launcher {
namespace {

constexpr int kPortsTried = 200;
constexpr int kHighestPort = 65535;

}  // namespace

ResourceServerFront::ResourceServerFront() = default;

ResourceServerFront::~ResourceServerFront() {
    // A std::thread destroyed while still joinable calls std::terminate, so any loader is joined
    // first.
    JoinDictionaryLoader();
}

ResourceServerFront& ResourceServerFront::Instance() {
    static ResourceServerFront front;
    return front;
}

int ResourceServerFront::StartServer(int firstPort) {
    // The server is created once and kept across calls until StopServer resets it; settings made
    // before this point are handed to it here.
    if (server == nullptr) {
        server = std::make_unique<CSessionServer>();
        server->SetResourceDir(resourceDirectory);
        server->SetContentBaseUrl(contentBaseUrl);
        server->SetUpdateFiles(updateFiles);
    }
    if (platform::SocketLibraryStart() != 0) {
        return -1;
    }
    // Counted on each successful start, even when no port is then bound and -2 is returned.
    ++libraryStarts;
    server->SetMaxClients(maxConnections);
    server->SetBindAddress(L"localhost");
    server->SetServerName(L"FileSrv");
    // Example: firstPort 65500 tries 65500 through 65535 and skips the rest of its 200 ports,
    // which lie beyond the highest port; negative ports are skipped the same way.
    for (int port = firstPort; port < firstPort + kPortsTried; ++port) {
        if (port < 0 || port > kHighestPort) {
            continue;
        }
        server->SetBindPort(port);
        if (server->Start()) {
            int bound = server->GetLocalAddress().port;
            ostlib::Log(ostlib::LogLevel::kInfo, "bind port {}", bound);
            return bound;
        }
        server->Stop();
    }
    return -2;
}

bool ResourceServerFront::StartProcessing() {
    return server != nullptr && server->StartProcessThread();
}

bool ResourceServerFront::LoadCheckDictionary(const std::filesystem::path& dictionaryFile) {
    // Reassigning dictionaryLoader while it is joinable would call std::terminate, so the previous
    // load must end first.
    JoinDictionaryLoader();
    // Taken here and handed to the loader, which gives it back when the load ends: a request the
    // server reads meanwhile waits for the whole dictionary, and this thread goes on without
    // waiting for the loader to start. A loader that cannot start gives it back at once.
    ostlib::sync::lock::ScopedLock held(DictionaryLock());
    try {
        dictionaryLoader = std::thread([dictionaryFile, held = std::move(held)]() mutable {
            const bool loaded = HashDictionary::Instance().LoadDictionary(dictionaryFile);
            held.unlock();
            if (!loaded) {
                ostlib::Log(ostlib::LogLevel::kError, "cannot load the dictionary {}",
                            PathToUtf8(dictionaryFile).c_str());
            }
        });
    } catch (const std::system_error&) {
        // No thread exists here, so the load runs on the calling thread under the lock, and its
        // result is returned directly.
        ostlib::sync::lock::ScopedLock scope(DictionaryLock());
        return HashDictionary::Instance().LoadDictionary(dictionaryFile);
    }
    return true;
}

void ResourceServerFront::JoinDictionaryLoader() {
    if (dictionaryLoader.joinable()) {
        dictionaryLoader.join();
    }
}

void ResourceServerFront::SetResourceDirectory(const std::filesystem::path& directory) {
    // The limit counts UTF-16 units, not bytes; a directory that is too long leaves the previous
    // one in place.
    if (Utf16Units(directory) > kMaxResourceDirUnits) {
        ostlib::Log(ostlib::LogLevel::kError, "资源目录过长,忽略{}", PathToUtf8(directory).c_str());
        return;
    }
    resourceDirectory = directory;
    if (server != nullptr) {
        server->SetResourceDir(directory);
    }
}

void ResourceServerFront::SetContentBaseUrl(const std::string& url) {
    if (url.size() > kMaxContentBaseUrlBytes) {
        ostlib::Log(ostlib::LogLevel::kError, "资源地址过长,忽略{}", url.c_str());
        return;
    }
    contentBaseUrl = url;
    if (server != nullptr) {
        server->SetContentBaseUrl(url);
    }
}

void ResourceServerFront::SetMaxConnections(int count) {
    maxConnections = count;
}

void ResourceServerFront::SetUpdateFiles(const std::vector<std::string>& names) {
    updateFiles = names;
    if (server != nullptr) {
        server->SetUpdateFiles(names);
    }
}

void ResourceServerFront::StopServer() {
    if (server != nullptr) {
        server->Stop();
        server.reset();
    }
    // Each counted start gets one stop, including the starts of StartServer calls that returned
    // -2.
    for (; libraryStarts > 0; --libraryStarts) {
        platform::SocketLibraryStop();
    }
    resourceDirectory.clear();
    contentBaseUrl.clear();
    // Joined first, so that a running load has finished and released the lock before Clear empties
    // the dictionary.
    JoinDictionaryLoader();
    ostlib::sync::lock::ScopedLock scope(DictionaryLock());
    HashDictionary::Instance().Clear();
}

int ResourceServerFront::ConnectionCount() const {
    return server != nullptr ? server->ClientCount() : 0;
}

}  // namespace launcher
