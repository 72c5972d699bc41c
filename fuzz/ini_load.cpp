// Parses arbitrary bytes as "config/cg.txt", fills the configuration from them and walks it.

#include <SimpleIni.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/LauncherConfig.h"
#include "config/MessagePresenter.h"

namespace {

class SilentPresenter : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string&, const std::string&) override {}
};

// Touches every visited value so that a bad one is noticed by the sanitizers.
class Checker : public launcher::ConfigVisitor {
public:
    void OnText(std::string_view key, const std::string& value) override {
        sum_ += key.size() + value.size() + (value.empty() ? 0 : value.back());
    }
    void OnInt(std::string_view key, int value) override {
        sum_ += key.size() + static_cast<unsigned>(value);
    }

private:
    std::size_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CSimpleIniA document;
    if (!launcher::ParseIniDocument({reinterpret_cast<const char*>(data), size}, document)) {
        return 0;
    }
    SilentPresenter presenter;
    launcher::LauncherConfig config;
    if (config.LoadConfig(document, presenter)) {
        Checker checker;
        config.Visit(checker);
    }
    return 0;
}
