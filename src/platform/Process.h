#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Starting other programs, and what this system's programs and scripts look like.
namespace launcher::platform {

// The scheduling priority of a started process: the lowest one (work in the background), or
// the normal one (a program the user works with; where the system does not let this process
// raise it, the process keeps this one's).
enum class ProcessPriority { kIdle, kNormal };

// Starts program with the arguments (UTF-8) as a process of its own that outlives this one:
// a new session, standard input and output on the null device, no inherited handles, the
// given scheduling priority, default signal handling. It is not waited for and leaves no
// zombie behind. False when the program could not be started.
bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   ProcessPriority priority = ProcessPriority::kIdle);

// The scripts this system runs: batch files on Windows, POSIX shell scripts elsewhere.
enum class ScriptKind { kBatch, kShell };
ScriptKind NativeScriptKind();

// Starts a script of NativeScriptKind() detached, like StartDetached.
bool StartScriptDetached(const std::filesystem::path& script);

// Whether the bytes begin like an executable of this system (ELF here, "MZ" on Windows).
bool LooksLikeNativeExecutable(std::string_view bytes);

}  // namespace launcher::platform
