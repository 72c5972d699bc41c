/*
 * Adapts the process's single ResourceServerFront to the ResourceServerControl interface, so the
 * update flow depends only on the interface. Each override forwards its arguments unchanged and
 * looks up ResourceServerFront::Instance() on every call.
 */
#include "app/ResourceServerControl.h"

#include "server/ResourceServerFront.h"

namespace launcher {
namespace {

class FrontControl final : public ResourceServerControl {
public:
    int StartServer(int firstPort) override { return Front().StartServer(firstPort); }
    bool StartProcessing() override { return Front().StartProcessing(); }
    bool LoadCheckDictionary(const std::filesystem::path& dictionaryFile) override {
        return Front().LoadCheckDictionary(dictionaryFile);
    }
    void SetResourceDirectory(const std::filesystem::path& directory) override {
        Front().SetResourceDirectory(directory);
    }
    void SetContentBaseUrl(const std::string& url) override { Front().SetContentBaseUrl(url); }
    void SetUpdateFiles(const std::vector<std::string>& names) override {
        Front().SetUpdateFiles(names);
    }
    void StopServer() override { Front().StopServer(); }

private:
    // Each call fetches the singleton; the adapter itself holds no state.
    static ResourceServerFront& Front() { return ResourceServerFront::Instance(); }
};

}  // namespace

ResourceServerControl& ProcessResourceServer() {
    // A function-local static is built on the first call, with initialisation that is thread-safe
    // by the language, and then shared by every caller.
    static FrontControl control;
    return control;
}

}  // namespace launcher
