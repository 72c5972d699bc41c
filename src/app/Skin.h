#pragma once

// What the windows read from the skin appended to the launcher: the configuration record
// (LauncherConfig), the archive's entries and pictures (AssetArchive), a movie handed over from
// memory (FlashMemoryStream) and whether it is whole (MovieHeaderProblem). The front ends take
// these types through this header, as they take everything of the core through app/.
#include "config/AssetArchive.h"
#include "config/FlashMemoryStream.h"
#include "config/LauncherConfig.h"
#include "config/MovieHeader.h"
