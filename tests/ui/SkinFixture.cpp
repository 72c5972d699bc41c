/*
 * Builds on-disk fixtures for the UI tests. PackagedLauncher writes an INI-style skin
 * configuration, zips it together with the demo skin's PNG pictures and appends the archive to a
 * copy of the built launcher binary. DamagedCache writes a hash dictionary that lists one resource
 * with the checksum of the intended content, stores different bytes as that resource's file, and
 * removes them again on destruction.
 */
#include "ui/SkinFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/Unicode.h"
#include "update/Checksum.h"
#include "update/HashDictionary.h"

namespace ui_testing {

namespace fs = std::filesystem;
using testing_support::ReadFile;

PackagedLauncher::PackagedLauncher(const std::map<std::string, std::string>& keys,
                                   const std::vector<TestLink>& links,
                                   const std::vector<std::string>& omitted,
                                   const std::string& sections,
                                   const std::map<std::string, std::string>& extraEntries) {
    // Fixed global keys come first and the caller's keys follow, so a caller key that repeats one
    // of these appears twice in [global].
    std::string config = "[global]\nspid=game_cache\naesKey=0123456789abcdef\ntitle=Test Game\n";
    // linkCount must match the [linkN] sections written below, which are numbered from 1.
    config += "version=2.5\nlinkCount=" + std::to_string(links.size()) + "\n";
    config += "picCount=19\ntipmsg1=Checking\ntipmsg2=Step %d/4\ntipmsg4=Failed: \n";
    for (const auto& [key, value] : keys) {
        config += key + "=" + value + "\n";
    }
    for (size_t i = 0; i < links.size(); ++i) {
        const TestLink& link = links[i];
        config += "[link" + std::to_string(i + 1) + "]\ntype=" + std::to_string(link.type) +
                  "\nurl=" + link.url + "\nx=" + std::to_string(link.x) +
                  "\ny=" + std::to_string(link.y) + "\nwidth=" + std::to_string(link.width) +
                  "\nheight=" + std::to_string(link.height) + "\n";
    }
    // The update window's sprites, as the demo skin has them.
    config +=
        "[gamePic17]\nx=64\ny=84\nwidth=496\nheight=102\n[gamePic18]\nx=0\ny=110\nwidth=2\n"
        "height=14\n[gamePic19]\nx=528\ny=8\ncount=6\n";
    // Extra sections go last, after the fixed sprite sections.
    config += sections;

    const fs::path pictures =
        testing_support::ProgramFromEnv("LAUNCHER_SOURCE_DIR") / "demo" / "skin";
    std::map<std::string, std::string> entries = extraEntries;
    // The configuration replaces any caller entry of the same name.
    entries["config/cg.txt"] = config;
    for (const fs::directory_entry& entry : fs::directory_iterator(pictures)) {
        const std::string name = entry.path().filename().string();
        // Only .png files are taken, and omitted names are matched against the bare file name.
        if (entry.path().extension() == ".png" &&
            std::find(omitted.begin(), omitted.end(), name) == omitted.end()) {
            entries["config/" + name] = ReadFile(entry.path());
        }
    }
    // The zip's bytes follow the binary's directly, with nothing between them.
    testing_support::WriteFile(path(), ReadFile(testing_support::ProgramFromEnv("LAUNCHER_BIN")) +
                                           testing_support::MakeZip(entries));
    // owner_all gives the owner execute permission, so the copy can be run.
    fs::permissions(path(), fs::perms::owner_all);
}

DamagedCache::DamagedCache(fs::path cache, const std::string& name, const std::string& content,
                           const std::string& damaged)
    : dictionary(cache / "hashdict.txt"), resource(cache / launcher::PathFromUtf8(name)) {
    // Set first, so that the checksum below is computed under this suffix list.
    launcher::SetChecksumSuffixes(L"cbp,swf,zip,txt,dat");
    std::string records;
    // The record carries the checksum of content, not of damaged, so the cached file fails the
    // check whenever the two differ.
    launcher::AppendDictionaryRecord(
        records, name,
        launcher::ComputeChecksum(launcher::PathFromUtf8(name), content.data(), content.size(),
                                  false));
    testing_support::WriteFile(dictionary, records);
    testing_support::WriteFile(resource, damaged);
}

DamagedCache::~DamagedCache() {
    // The non-throwing overloads keep the destructor quiet when a file has already gone.
    std::error_code ignored;
    fs::remove(dictionary, ignored);
    fs::remove(resource, ignored);
    fs::remove(resource.parent_path(), ignored);  // only when empty
}

}  // namespace ui_testing
