#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

// Plain file access through the operating system's file handles.
namespace launcher::platform {

// An opaque operating-system file handle.
using FileHandle = std::intptr_t;
inline constexpr FileHandle kInvalidFileHandle = -1;

enum class FileAccess { kNone, kRead, kWrite, kReadWrite };

// What tells one content of a file from another without reading it: any program that writes
// the file changes its size, its modification or change time, or (writing a new file under the
// name) its identity.
struct FileStamp {
    uint64_t device = 0;
    uint64_t identity = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The present time on the scale of FileStamp's modification and change times.
int64_t FileTimeNowNs();

// Opens an existing regular file (never a folder, a FIFO or a device) with the given access,
// without waiting. kNone gives a handle that can neither read nor write. Answers
// kInvalidFileHandle on failure. stamp, when given, receives the opened file's stamp.
FileHandle FileOpen(const std::filesystem::path& path, FileAccess access,
                    FileStamp* stamp = nullptr);
// Like FileOpen, but fails when the file or any folder on the path is a symbolic link. On
// failure, linkMet (when given) tells whether a link was met, or whether this system cannot
// open without following links; the caller may then look at the path's components itself.
FileHandle FileOpenNoLinks(const std::filesystem::path& path, FileAccess access,
                           FileStamp* stamp = nullptr, bool* linkMet = nullptr);
// The stamp of the regular file at path, taken without opening it; a symbolic link as the last
// component is not followed. False when no regular file is there, or where the system cannot
// tell a file's identity without opening it (Windows).
bool FileStampAt(const std::filesystem::path& path, FileStamp* stamp);
// Whether FileStampAt answers on this system.
bool CanStampWithoutOpening();
// Creates the file, or empties an existing regular file, open for reading and writing. Answers
// kInvalidFileHandle on failure, also when something other than a regular file has the name
// (a symbolic link included: it is not followed).
FileHandle FileCreate(const std::filesystem::path& path);

// Every operation below fails on kInvalidFileHandle.

// Bytes read (0 at end of file) or -1 on failure.
int64_t FileRead(FileHandle file, void* buffer, uint32_t count);
// Like FileRead, from offset on whatever the file's position. Where the position moves with it
// is left to the system: a caller that reads on by position seeks first.
int64_t FileReadAt(FileHandle file, int64_t offset, void* buffer, uint32_t count);
// Bytes written or -1 when nothing could be written.
int64_t FileWrite(FileHandle file, const void* buffer, uint32_t count);
// Moves the file position; origin 0 from the start, 1 from the current position, 2 from the
// end. Answers the new position or -1 on failure.
int64_t FileSeek(FileHandle file, int64_t offset, int origin);
// Cuts or extends the file to size bytes.
bool FileTruncate(FileHandle file, int64_t size);
void FileClose(FileHandle file);

// The calling thread's error code of the last of the operations above that failed: errno
// here, the system's error code on Windows (the codes that SystemErrorText and
// std::system_category describe).
int FileLastError();

// Closes the file handle it holds when it goes.
class UniqueFile {
public:
    explicit UniqueFile(FileHandle handle = kInvalidFileHandle) : handle(handle) {}
    ~UniqueFile() { FileClose(handle); }
    UniqueFile(const UniqueFile&) = delete;
    UniqueFile& operator=(const UniqueFile&) = delete;

    FileHandle Get() const { return handle; }
    // Closes the handle held and holds another.
    void Reset(FileHandle other = kInvalidFileHandle) {
        FileClose(handle);
        handle = other;
    }
    bool IsOpen() const { return handle != kInvalidFileHandle; }
    // Gives the handle up without closing it.
    FileHandle Release() {
        FileHandle released = handle;
        handle = kInvalidFileHandle;
        return released;
    }

private:
    FileHandle handle;
};

// Renames from to to, replacing a file of that name at once: a reader of to finds the old file
// or the new one, never neither. A file at to that others hold open is replaced too, where the
// system can (POSIX systems, and NTFS on Windows 10 1809 and later); elsewhere its replacement
// fails while it is open. A symbolic link at from is renamed itself. Answers the system's error.
std::error_code RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole text of a regular file of at most maxBytes; nothing when it is not there, is no
// regular file, is larger, or cannot be read.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, uintmax_t maxBytes);

}  // namespace launcher::platform
