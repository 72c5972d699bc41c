/*
 * Checks a packaged launcher's archive against its loaded configuration before it is accepted.
 * FindMissingPictures collects the archive's entry names into a set, then lists every picture that
 * the configuration calls for but the set lacks, each with what uses it. FindBrokenMovie looks
 * only at the opening movie, and only when BoPlaySwf is set, and reports a header that does not
 * describe a whole movie.
 */
#include "Skin.h"

#include <algorithm>
#include <set>

#include "config/MovieHeader.h"

namespace launcher::pack {

namespace {

// The update window takes its progress bar, fill and close button from these sprite records.
constexpr int kUpdateWindowSprites = 19;

}  // namespace

// The fixed background, sprite sheet and logo pictures are always needed. The link and
// close-button pictures depend on the configuration.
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
    // Link pictures are numbered from 1 by the link's position: the second link, of type 2, needs
    // config/2_n.png and config/2_d.png. Links of other types need no pictures.
    for (size_t i = 0; i < config.links.size(); ++i) {
        int type = config.links[i].type;
        if (type >= 1 && type <= 3) {
            std::string number = std::to_string(i + 1);
            std::string user = "link" + number + ", type " + std::to_string(type);
            need("config/" + number + "_n.png", user);
            need("config/" + number + "_d.png", user);
        }
    }
    // With fewer than 19 sprite records there is no close-button record to read, so a single note
    // takes the place of its pictures.
    if (config.picCount < kUpdateWindowSprites) {
        missing.push_back(
            "[gamePic17] to [gamePic19] (the update window's progress bar and close "
            "button; \"picCount\" is " +
            std::to_string(config.picCount) + ")");
    } else {
        // The nineteenth record's count picks the picture number: a count of 7 needs
        // config/7_n.png and config/7_d.png.
        std::string number = std::to_string(config.gamePics[kUpdateWindowSprites - 1].count);
        need("config/" + number + "_n.png", "update window close button, gamePic19 count");
        need("config/" + number + "_d.png", "update window close button, gamePic19 count");
    }
    return missing;
}

// Returns nothing when BoPlaySwf is not set, when the movie is absent, or when its header is fine.
// An absent movie is reported by FindMissingPictures instead.
std::optional<std::string> FindBrokenMovie(AssetArchive& archive, const LauncherConfig& config) {
    constexpr char kMovie[] = "config/launcher.swf";
    if (!config.BoPlaySwf.IsSet()) {
        return std::nullopt;
    }
    const std::optional<AssetArchive::Bytes> movie = archive.ReadEntry(kMovie);
    if (!movie) {
        return std::nullopt;
    }
    const std::optional<std::string> problem = MovieHeaderProblem(*movie);
    if (!problem) {
        return std::nullopt;
    }
    return std::string(kMovie) +
           " (opening movie, BoPlaySwf is set) is not a whole Flash movie: " + *problem;
}

}  // namespace launcher::pack
