#pragma once

#include <string>
#include <vector>

#include "config/AssetArchive.h"
#include "config/LauncherConfig.h"

namespace launcher::pack {

// The pictures a loaded configuration needs from the archive that the archive lacks, each with
// what needs it ("config/2_n.png (link2, type 2)"); also a note when the update window's
// sprite records are missing.
std::vector<std::string> FindMissingPictures(AssetArchive& archive, const LauncherConfig& config);

}  // namespace launcher::pack
