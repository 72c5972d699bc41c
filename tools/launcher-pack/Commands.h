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

}  // namespace launcher::pack
