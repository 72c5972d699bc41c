#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace launcher {

// The operations of the local resource server that the application and the update flow use
// (see ResourceServerFront).
class ResourceServerControl {
public:
    virtual ~ResourceServerControl() = default;

    // Binds the first free port of firstPort .. firstPort + 199: the port, -1 when the socket
    // library failed, -2 when no port could be bound.
    virtual int StartServer(int firstPort) = 0;
    virtual bool StartProcessing() = 0;
    virtual bool LoadCheckDictionary(const std::filesystem::path& dictionaryFile) = 0;
    virtual void SetResourceDirectory(const std::filesystem::path& directory) = 0;
    virtual void SetContentBaseUrl(const std::string& url) = 0;
    // The names of the files the update keeps in the resource directory (the dictionary and the
    // main movie), which the server must never rewrite.
    virtual void SetUpdateFiles(const std::vector<std::string>& names) = 0;
    virtual void StopServer() = 0;
};

// The process's one resource server, ResourceServerFront::Instance().
ResourceServerControl& ProcessResourceServer();

}  // namespace launcher
