// Opens arbitrary bytes as a packaged launcher file and reads every entry of its archive.

#include <SimpleIni.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "config/AssetArchive.h"
#include "config/MessagePresenter.h"

namespace {

class SilentPresenter : public launcher::MessagePresenter {
public:
    void ShowMessage(const std::string&, const std::string&) override {}
};

// Larger entries are legal but would only make each run slow.
constexpr uint64_t kLargestEntryRead = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SilentPresenter presenter;
    launcher::AssetArchive archive(presenter);
    if (!archive.OpenAppendedArchive(std::span<const unsigned char>(data, size))) {
        return 0;
    }
    for (const launcher::ArchiveEntry& entry : archive.ListEntries()) {
        if (entry.size <= kLargestEntryRead) {
            archive.ReadEntry(entry.name);
        }
    }
    CSimpleIniA document;
    archive.LoadIniEntry("config/cg.txt", document);
    return 0;
}
