#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Starting other programs, and what this system's programs and scripts look like.
namespace launcher::platform {

// The scheduling priority of a started process: the lowest one (work in the background), or
// this process's own (a program the user works with, such as the launcher started again).
// A process that runs at the lowest priority cannot give a higher one to what it starts (a
// right users seldom have): work in the background that starts a program for the user lowers
// the priority of its own steps only.
enum class ProcessPriority { kIdle, kNormal };

// Starts program with the arguments (UTF-8) as a process of its own that outlives this one:
// a new session, standard input and output on the null device, no inherited handles, the
// given scheduling priority, default signal handling. It is not waited for and leaves no
// zombie behind. False when the program could not be started.
bool StartDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   ProcessPriority priority = ProcessPriority::kIdle);

// The running program's command-line arguments in UTF-8, the program's name first: argv as
// the system gave it here (arguments are bytes, which this program takes for UTF-8); on
// Windows the process's wide command line, split as the C runtime splits it (argv there is in
// the ANSI code page, which cannot hold every character).
std::vector<std::string> ProgramArguments(int argc, char** argv);

// The value of the environment variable in UTF-8; nothing when it is not set. Here the
// environment's bytes (taken for UTF-8, as arguments are); on Windows the process's wide
// environment, which holds characters that getenv's "ANSI" code page cannot.
std::optional<std::string> EnvironmentVariable(const char* name);

// The scripts this system runs: batch files on Windows, POSIX shell scripts elsewhere.
enum class ScriptKind { kBatch, kShell };
ScriptKind NativeScriptKind();

// Starts a script of NativeScriptKind() detached, like StartDetached, at this process's
// priority: what the script starts runs at that priority unless the script lowers it. On
// Windows the batch file runs as the launchers there have always run their update batch: by
// the system's command interpreter, with its window hidden, at the lowest priority, which what
// it starts inherits (a batch file cannot lower its own steps alone).
bool StartScriptDetached(const std::filesystem::path& script);

// Gives this process the normal scheduling priority when it runs at the lowest one. A launcher
// that a Windows update batch started inherits the batch's lowest priority (see
// StartScriptDetached) and takes the normal one back so; elsewhere the update script starts the
// launcher at the priority of the one it replaces, and this does nothing.
void LeaveIdlePriority();

// Why the bytes are not an executable that this machine can run (an ELF program or shared
// object of this machine's word size, byte order and architecture here; a PE image on
// Windows), or nothing when they are. Only the file header is read.
std::optional<std::string> WhyNotNativeExecutable(std::string_view bytes);

// Raises the number of files and sockets this process may hold open at once to the most the
// system allows it (the soft limit up to the hard one) and answers that number; nothing where
// the system sets no such limit per process (Windows), or where it cannot be read.
std::optional<int64_t> RaiseOpenFileLimit();

}  // namespace launcher::platform
