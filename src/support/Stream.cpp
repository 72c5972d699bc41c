/*
 * Implements the byte streams. CBaseStream builds size queries and copying from the virtual Seek,
 * Read and Write. CHandleStream passes those calls to the platform file functions on a handle it
 * does not close. CFileStream opens a handle from its flags and closes it when destroyed.
 */
#include "support/Stream.h"

#include <memory>

namespace ostlib::stream {

using namespace launcher::platform;

int64_t CBaseStream::GetSize() {
    // Origin 1 with offset 0 reads the current position, which is put back after seeking to the
    // end.
    int64_t position = Seek(0, 1);
    if (position < 0) {
        return -1;
    }
    int64_t size = Seek(0, 2);
    Seek(position, 0);
    return size;
}

bool CBaseStream::SetSize(int64_t) {
    return false;
}

int64_t CBaseStream::CopyFrom(CBaseStream& source, int64_t count) {
    constexpr int64_t kChunk = 8192;
    int64_t position = source.Seek(0, 1);
    // Count 0 rewinds the source and takes its whole size; the position saved above is still
    // restored at the end.
    if (count == 0) {
        source.Seek(0, 0);
        count = source.GetSize();
    }
    if (count <= 0) {
        return count;
    }
    auto buffer = std::make_unique<char[]>(kChunk);
    int64_t copied = 0;
    while (copied < count) {
        // Each chunk is at most 8192 bytes, so a count of 20000 goes as 8192, 8192 and 3616.
        int64_t want = count - copied < kChunk ? count - copied : kChunk;
        int64_t got = source.Read(buffer.get(), want);
        if (got <= 0) {
            break;
        }
        // Only what arrived here counts; a failed or short write ends the copy.
        int64_t written = Write(buffer.get(), got);
        if (written > 0) {
            copied += written;
        }
        if (written != got) {
            break;
        }
    }
    source.Seek(position, 0);
    return copied;
}

bool CHandleStream::SetSize(int64_t size) {
    // When this succeeds, the stream's position is left at size.
    return Seek(size, 0) == size && FileTruncate(handle, size);
}

int64_t CHandleStream::Seek(int64_t offset, int origin) {
    if (!IsOpen()) {
        return -1;
    }
    return FileSeek(handle, offset, origin);
}

int64_t CHandleStream::Read(void* buffer, int64_t count) {
    if (!IsOpen() || count < 0) {
        return -1;
    }
    return FileRead(handle, buffer, static_cast<uint32_t>(count));
}

int64_t CHandleStream::Write(const void* buffer, int64_t count) {
    if (!IsOpen() || count < 0) {
        return -1;
    }
    return FileWrite(handle, buffer, static_cast<uint32_t>(count));
}

namespace {

FileHandle OpenForFlags(const std::filesystem::path& path, uint32_t flags) {
    // StreamCreate is checked first, and the share bits play no part in choosing the access.
    if ((flags & StreamCreate) != 0) {
        return FileCreate(path);
    }
    bool read = (flags & StreamRead) != 0;
    bool write = (flags & StreamWrite) != 0;
    FileAccess access = read && write ? FileAccess::kReadWrite
                        : read        ? FileAccess::kRead
                        : write       ? FileAccess::kWrite
                                      : FileAccess::kNone;
    return FileOpen(path, access);
}

}  // namespace

CFileStream::CFileStream(const std::filesystem::path& path, uint32_t flags)
    : CHandleStream(OpenForFlags(path, flags)), path(path) {}

CFileStream::~CFileStream() {
    FileClose(handle);
}

}  // namespace ostlib::stream
