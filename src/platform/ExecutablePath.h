#pragma once

#include <filesystem>

namespace launcher::platform {

// The full path of the running program's own file; empty when the system does not say.
std::filesystem::path ExecutablePath();

}  // namespace launcher::platform
