#pragma once

// Texts as the windows pass them: UTF-8 inside the program, wide (UTF-16 on Windows) where the
// system's window functions take them, paths as std::filesystem::path. The front ends take these
// conversions through this header, as they take everything of the core through app/.
#include "support/Unicode.h"
