#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/AssetArchive.h"
#include "config/LauncherConfig.h"

namespace launcher::pack {

// The pictures a loaded configuration needs from the archive that the archive lacks, each with
// what needs it ("config/2_n.png (link2, type 2)"); also a note when the update window's
// sprite records are missing.
std::vector<std::string> FindMissingPictures(AssetArchive& archive, const LauncherConfig& config);

// Why the opening movie that the configuration plays ("BoPlaySwf") is not a whole movie
// ("config/launcher.swf (opening movie, BoPlaySwf is set) is not a whole Flash movie: it is 10
// bytes, its header says 2000"); nothing when it is, or when it is not played or not there
// (FindMissingPictures names a missing one).
std::optional<std::string> FindBrokenMovie(AssetArchive& archive, const LauncherConfig& config);

}  // namespace launcher::pack
