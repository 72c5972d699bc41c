// launcher: the packaged launcher program. For now it checks its own skin: it opens the ZIP
// archive appended to itself and loads the configuration from it.

#include <SimpleIni.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/AssetArchive.h"
#include "config/LauncherConfig.h"

namespace {

constexpr const char* kVersion = "0.1.0";
constexpr const char* kConfigEntry = "config/cg.txt";

constexpr const char* kUsage =
    R"(Usage: launcher [--help | --version]

The launcher carries its skin and settings in a ZIP archive appended to its own file
(launcher-pack build appends one). Its windows and its headless front end are not built
yet: for now it opens the appended archive, loads "config/cg.txt" from it and prints
"configuration loaded: TITLE". A start-up failure is printed as "CAPTION: TEXT" on
standard error and ends the run with status 1.

Options:
  -h, --help     show this help
  --version      show the program's version
)";

// Start-up messages go to standard error as "caption: text".
class StderrPresenter : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string& text, const std::string& caption) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("launcher %s\n", kVersion);
        return 0;
    }

    StderrPresenter presenter;
    launcher::AssetArchive archive(presenter);
    CSimpleIniA document;
    launcher::LauncherConfig config;
    if (!archive.OpenAppendedArchive() || !archive.LoadIniEntry(kConfigEntry, document) ||
        !config.LoadConfig(document, presenter)) {
        return 1;
    }
    std::printf("configuration loaded: %s\n", config.title.c_str());
    return 0;
}
