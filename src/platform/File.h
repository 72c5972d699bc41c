#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Plain file access through the operating system's file handles.
namespace launcher::platform {

// An opaque operating-system file handle.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFileHandle = -1;

enum class FileAccess { kNone, kRead, kWrite, kReadWrite };

// Opens an existing regular file (never a folder, a FIFO or a device) with the given access,
// without waiting. kNone gives a handle that
// can neither read nor write. Answers kInvalidFileHandle on failure.
FileHandle FileOpen(const std::filesystem::path& path, FileAccess access);
// Creates the file, or empties an existing regular file, open for reading and writing. Answers
// kInvalidFileHandle on failure, also when something other than a regular file has the name
// (a symbolic link included: it is not followed).
FileHandle FileCreate(const std::filesystem::path& path);

// Every operation below fails on kInvalidFileHandle.

// Bytes read (0 at end of file) or -1 on failure.
int64_t FileRead(FileHandle file, void* buffer, uint32_t count);
// Bytes written or -1 when nothing could be written.
int64_t FileWrite(FileHandle file, const void* buffer, uint32_t count);
// Moves the file position; origin 0 from the start, 1 from the current position, 2 from the
// end. Answers the new position or -1 on failure.
int64_t FileSeek(FileHandle file, int64_t offset, int origin);
// Cuts or extends the file to size bytes.
bool FileTruncate(FileHandle file, int64_t size);
void FileClose(FileHandle file);

// The whole text of a regular file of at most maxBytes; nothing when it is not there, is no
// regular file, is larger, or cannot be read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, uintmax_t maxBytes);

}  // namespace launcher::platform
