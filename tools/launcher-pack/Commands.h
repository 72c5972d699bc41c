#pragma once

#include <string>
#include <vector>

namespace launcher::pack {

// Exit codes of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // the work was refused or failed; stderr says why
inline constexpr int kExitUsage = 2;    // the command line was wrong

// Each command takes the arguments after its name.
int RunBuild(const std::vector<std::string>& args);
int RunInspect(const std::vector<std::string>& args);
int RunPublish(const std::vector<std::string>& args);

// Prints "launcher-pack: <message>" on stderr and returns the code.
int Fail(int code, const std::string& message);
// Prints "launcher-pack: warning: <message>" on stderr.
void Warn(const std::string& message);

}  // namespace launcher::pack

namespace launcher {
class AssetArchive;
}

namespace launcher::pack {

// What the operator should hear about the configuration as the launcher read it: that it was
// not UTF-8 and was read in another encoding. Empty when there is nothing to say.
std::string ConfigEncodingNote(const AssetArchive& archive);

}  // namespace launcher::pack
