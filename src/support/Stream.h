#pragma once

#include <cstdint>
#include <filesystem>

#include "platform/File.h"

namespace ostlib::stream {

// CFileStream open flags, combined bitwise.
inline constexpr uint32_t StreamRead = 0x0001;
inline constexpr uint32_t StreamWrite = 0x0002;
// Sharing with other openers; they have no effect where files are always shared.
inline constexpr uint32_t StreamShareRead = 0x0100;
inline constexpr uint32_t StreamShareWrite = 0x0200;
inline constexpr uint32_t StreamShareDelete = 0x0400;
// Creates the file, replacing an existing one, for reading and writing; other bits are ignored.
inline constexpr uint32_t StreamCreate = 0x1000;

// A byte stream with 64-bit sizes and positions.
class CBaseStream {
public:
    CBaseStream() = default;
    virtual ~CBaseStream() = default;
    CBaseStream(const CBaseStream&) = delete;
    CBaseStream& operator=(const CBaseStream&) = delete;

    // The size in bytes, or -1 on failure; the position is left where it was.
    virtual int64_t GetSize();
    // Sets the size; this base answers false.
    virtual bool SetSize(int64_t size);
    // Moves the position; origin 0 from the start, 1 from the current position, 2 from the end.
    // Answers the new position or -1 on failure.
    virtual int64_t Seek(int64_t offset, int origin) = 0;
    // Answers the bytes read, 0 at the end, -1 on failure (also for a negative count).
    virtual int64_t Read(void* buffer, int64_t count) = 0;
    // Answers the bytes written, -1 on failure (also for a negative count).
    virtual int64_t Write(const void* buffer, int64_t count) = 0;
    // Copies count bytes from the source's position into this stream; count 0 copies the whole
    // source from its first byte. The source's position is restored afterwards. Answers the
    // bytes written here, or count itself when it is negative (or GetSize's -1).
    virtual int64_t CopyFrom(CBaseStream& source, int64_t count);
};

// A stream over an operating-system file handle that it does not own.
class CHandleStream : public CBaseStream {
public:
    explicit CHandleStream(
        launcher::platform::FileHandle handle = launcher::platform::kInvalidFileHandle)
        : handle(handle) {}

    launcher::platform::FileHandle GetHandle() const { return handle; }
    bool IsOpen() const { return handle != launcher::platform::kInvalidFileHandle; }

    // Seeks to size from the start and ends the file there.
    bool SetSize(int64_t size) override;
    int64_t Seek(int64_t offset, int origin) override;
    // Read and Write hand only the low 32 bits of count to the system, so one call moves at
    // most 4 GiB - 1 bytes and never more than count.
    int64_t Read(void* buffer, int64_t count) override;
    int64_t Write(const void* buffer, int64_t count) override;

protected:
    launcher::platform::FileHandle handle;
};

// A stream over a file it opens by name and closes when destroyed.
//
//   CFileStream s(path, StreamRead | StreamWrite | StreamShareRead);
//   if (!s.IsOpen()) ...
//
// Without StreamCreate the file must exist and StreamRead/StreamWrite give the access. A failed
// open leaves the invalid handle; Read, Write and Seek then answer -1.
class CFileStream : public CHandleStream {
public:
    CFileStream(const std::filesystem::path& path, uint32_t flags);
    ~CFileStream() override;

    const std::filesystem::path& GetPath() const { return path; }

private:
    std::filesystem::path path;
};

}  // namespace ostlib::stream
