#include "Skin.h"

#include <algorithm>
#include <set>

namespace launcher::pack {

namespace {

constexpr const char* kConfigEntry = "config/cg.txt";
constexpr const char* kBackgroundEntry = "config/main1.png";
// The update window takes its progress bar, fill and close button from these sprite records.
constexpr int kUpdateWindowSprites = 19;

}  // namespace

bool LoadLikeStartup(AssetArchive& archive, CapturedMessages& messages, CSimpleIniA& document,
                     LauncherConfig& config, std::string* failure) {
    auto shown = [&] {
        *failure = messages.lines().empty() ? "the launcher would stop without a message"
                                            : messages.lines().back();
        return false;
    };
    if (!archive.LoadIniEntry(kConfigEntry, document)) {
        return shown();
    }
    if (!config.LoadConfig(document, messages)) {
        if (messages.lines().empty()) {
            *failure = "\"linkCount\" is " + std::to_string(config.linkCount) +
                       ": the launcher would stop at start-up without a message (it needs at "
                       "least one [linkN] section)";
            return false;
        }
        return shown();
    }
    if (!archive.ReadBitmapEntry(kBackgroundEntry)) {
        return shown();
    }
    return true;
}

std::vector<std::string> FindMissingPictures(AssetArchive& archive, const LauncherConfig& config) {
    std::set<std::string> present;
    for (const ArchiveEntry& entry : archive.ListEntries()) {
        present.insert(entry.name);
    }
    std::vector<std::string> missing;
    auto need = [&](const std::string& name, const std::string& user) {
        if (!present.count(name)) {
            missing.push_back(name + " (" + user + ")");
        }
    };
    need("config/main1.png", "launcher window background");
    need("config/update.png", "update window background");
    need("config/style.png", "sprite sheet");
    need("config/logo.png", "game window logo");
    if (config.BoPlaySwf.IsSet()) {
        need("config/launcher.swf", "opening movie, BoPlaySwf is set");
    }
    for (size_t i = 0; i < config.links.size(); ++i) {
        int type = config.links[i].type;
        if (type >= 1 && type <= 3) {
            std::string number = std::to_string(i + 1);
            std::string user = "link" + number + ", type " + std::to_string(type);
            need("config/" + number + "_n.png", user);
            need("config/" + number + "_d.png", user);
        }
    }
    if (config.picCount < kUpdateWindowSprites) {
        missing.push_back(
            "[gamePic17] to [gamePic19] (the update window's progress bar and close "
            "button; \"picCount\" is " +
            std::to_string(config.picCount) + ")");
    } else {
        std::string number = std::to_string(config.gamePics[kUpdateWindowSprites - 1].count);
        need("config/" + number + "_n.png", "update window close button, gamePic19 count");
        need("config/" + number + "_d.png", "update window close button, gamePic19 count");
    }
    return missing;
}

}  // namespace launcher::pack
