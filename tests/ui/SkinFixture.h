#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/TestFiles.h"

namespace ui_testing {

// A [linkN] section of a test skin.
struct TestLink {
    int type;
    std::string url;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A packaged launcher in a temporary folder: the built launcher with a skin appended whose
// pictures are the demo skin's and whose configuration has the given keys and links.
class PackagedLauncher {
public:
    // omitted: pictures of the demo skin left out (file names, "update.png"); sections: more
    // of the configuration, after the links; entries: more files of the archive by name.
    PackagedLauncher(const std::map<std::string, std::string>& keys,
                     const std::vector<TestLink>& links,
                     const std::vector<std::string>& omitted = {}, const std::string& sections = "",
                     const std::map<std::string, std::string>& entries = {});

    std::filesystem::path path() const { return dir / "launcher"; }
    std::filesystem::path folder() const { return dir.path(); }

private:
    testing_support::TempDir dir;
};

// A resource cache as the repair finds it: a dictionary (under the default name) that lists one
// resource with the checksum of content (the default suffix list set), and damaged as that
// resource's cached file, written as it is. The destructor removes both (a window's application
// that was not started has the working folder as its cache).
class DamagedCache {
public:
    DamagedCache(std::filesystem::path cache, const std::string& name, const std::string& content,
                 const std::string& damaged);
    ~DamagedCache();
    DamagedCache(const DamagedCache&) = delete;
    DamagedCache& operator=(const DamagedCache&) = delete;

private:
    const std::filesystem::path dictionary;
    const std::filesystem::path resource;
};

}  // namespace ui_testing
