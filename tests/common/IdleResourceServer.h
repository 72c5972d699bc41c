#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/ResourceServerControl.h"

namespace testing_support {

// A resource server that binds nothing and serves nothing: it answers the first port it is
// offered (or bindResult, when set) and takes everything else without doing it.
class IdleResourceServer : public launcher::ResourceServerControl {
public:
    int StartServer(int firstPort) override { return bindResult != 0 ? bindResult : firstPort; }
    bool StartProcessing() override { return true; }
    bool LoadCheckDictionary(const std::filesystem::path&) override { return true; }
    void SetResourceDirectory(const std::filesystem::path&) override {}
    void SetContentBaseUrl(const std::string&) override {}
    void SetUpdateFiles(const std::vector<std::string>&) override {}
    void StopServer() override {}

    int bindResult = 0;  // 0: the first port is free
};

}  // namespace testing_support
