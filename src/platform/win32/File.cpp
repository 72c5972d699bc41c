#include "platform/File.h"

#include "WindowsApi.h"

#include <algorithm>
#include <iterator>
#include <system_error>
#include <vector>

// Files are opened with every sharing mode, as POSIX files are: others may read, write, rename
// or delete a file the program holds open.
namespace launcher::platform {
namespace {

using win32::ToHandle;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILETIME counts 100 ns steps from 1601-01-01; the stamps count nanoseconds from 1970-01-01.
constexpr int64_t kFileTimeOf1970 = 116444736000000000;

int64_t NsSince1970(int64_t fileTime) {
    return (fileTime - kFileTimeOf1970) * 100;
}

int64_t FromFileTime(const FILETIME& time) {
    return static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
}

// The stamp of an open regular file; false when the handle is no regular file on a disk (a
// folder, a pipe, a console or another device).
bool RegularFileStamp(HANDLE handle, FileStamp* stamp) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO times;
    if (!::GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
        return false;
    }
    if (stamp != nullptr) {
        stamp->device = info.dwVolumeSerialNumber;
        stamp->identity = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        stamp->size =
            static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
        stamp->modifiedNs = NsSince1970(times.LastWriteTime.QuadPart);
        stamp->changedNs = NsSince1970(times.ChangeTime.QuadPart);
    }
    return true;
}

FileHandle OpenPath(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags,
                    FileStamp* stamp) {
    HANDLE handle = ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return kInvalidFileHandle;
    }
    if (!RegularFileStamp(handle, stamp)) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return kInvalidFileHandle;
    }
    return win32::FromHandle(handle);
}

// The information class of a rename with flags (Windows 10 1607 and later). The mingw-w64
// headers declare it only for a version number no _WIN32_WINNT reaches.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

bool IsReparsePoint(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    return !::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) ||
           (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// True when the open handle is a symbolic link or a junction (a mount point), or cannot tell.
// Other reparse points (such as the placeholders of files kept in the cloud) are files.
bool IsLink(HANDLE handle) {
    FILE_ATTRIBUTE_TAG_INFO tag;
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
        return true;
    }
    return (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
            tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

DWORD DesiredAccess(FileAccess access) {
    switch (access) {
        case FileAccess::kRead:
            return GENERIC_READ;
        case FileAccess::kWrite:
            return GENERIC_WRITE;
        case FileAccess::kReadWrite:
            return GENERIC_READ | GENERIC_WRITE;
        case FileAccess::kNone:
            break;
    }
    // A handle on the file itself: its attributes, not its data.
    return FILE_READ_ATTRIBUTES;
}

bool SetEndOfFileAt(HANDLE handle, int64_t size) {
    // Leaves the file position where it was, as ftruncate does.
    FILE_END_OF_FILE_INFO end;
    end.EndOfFile.QuadPart = size;
    return ::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) != 0;
}

}  // namespace

int64_t FileTimeNowNs() {
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return NsSince1970(FromFileTime(now));
}

FileHandle FileOpen(const std::filesystem::path& path, FileAccess access, FileStamp* stamp) {
    return OpenPath(path, DesiredAccess(access), OPEN_EXISTING, 0, stamp);
}

// A file's index (its identity in the stamp) comes only from an open handle.
bool FileStampAt(const std::filesystem::path& /*path*/, FileStamp* /*stamp*/) {
    return false;
}

bool CanStampWithoutOpening() {
    return false;
}

FileHandle FileOpenNoLinks(const std::filesystem::path& path, FileAccess access, FileStamp* stamp,
                           bool* linkMet) {
    if (linkMet != nullptr) {
        *linkMet = false;
    }
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(path, error);
    if (error || !full.has_filename()) {
        return kInvalidFileHandle;
    }
    // Each folder on the way is opened itself (a link is not followed) and checked, and held
    // open without sharing for deletion until the file is open: none of them can be renamed or
    // replaced by a link in the meantime, so the file's path leads through the folders checked.
    std::vector<win32::UniqueHandle> folders;
    std::filesystem::path walked = full.root_path();
    const std::filesystem::path relative = full.relative_path();
    for (auto component = relative.begin(); component != relative.end(); ++component) {
        walked /= *component;
        const bool last = std::next(component) == relative.end();
        if (last) {
            break;
        }
        win32::UniqueHandle folder(::CreateFileW(
            walked.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!folder.IsValid()) {
            return kInvalidFileHandle;  // missing (no link met on the way), or not to be had
        }
        if (IsLink(folder.Get())) {
            if (linkMet != nullptr) {
                *linkMet = true;
            }
            return kInvalidFileHandle;
        }
        folders.push_back(std::move(folder));
    }
    HANDLE handle =
        ::CreateFileW(full.c_str(), DesiredAccess(access), kShareAll, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return kInvalidFileHandle;
    }
    if (IsLink(handle)) {
        ::CloseHandle(handle);
        if (linkMet != nullptr) {
            *linkMet = true;
        }
        return kInvalidFileHandle;
    }
    if (!RegularFileStamp(handle, stamp)) {
        ::CloseHandle(handle);
        return kInvalidFileHandle;
    }
    return win32::FromHandle(handle);
}

FileHandle FileCreate(const std::filesystem::path& path) {
    // A symbolic link or junction under the name is opened itself, not followed, and refused.
    HANDLE handle =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return kInvalidFileHandle;
    }
    if (IsReparsePoint(handle) || !RegularFileStamp(handle, nullptr) ||
        !SetEndOfFileAt(handle, 0)) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return kInvalidFileHandle;
    }
    return win32::FromHandle(handle);
}

int64_t FileRead(FileHandle file, void* buffer, uint32_t count) {
    if (file == kInvalidFileHandle) {
        return -1;
    }
    DWORD read = 0;
    if (!::ReadFile(ToHandle(file), buffer, count, &read, nullptr)) {
        return -1;
    }
    return read;
}

int64_t FileReadAt(FileHandle file, int64_t offset, void* buffer, uint32_t count) {
    if (file == kInvalidFileHandle || offset < 0) {
        return -1;
    }
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
    DWORD read = 0;
    if (!::ReadFile(ToHandle(file), buffer, count, &read, &at)) {
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    }
    return read;
}

int64_t FileWrite(FileHandle file, const void* buffer, uint32_t count) {
    if (file == kInvalidFileHandle) {
        return -1;
    }
    const char* bytes = static_cast<const char*>(buffer);
    int64_t written = 0;
    while (written < count) {
        DWORD done = 0;
        if (!::WriteFile(ToHandle(file), bytes + written, count - static_cast<uint32_t>(written),
                         &done, nullptr) ||
            done == 0) {
            return written > 0 ? written : -1;
        }
        written += done;
    }
    return written;
}

int64_t FileSeek(FileHandle file, int64_t offset, int origin) {
    DWORD method;
    switch (origin) {
        case 0:
            method = FILE_BEGIN;
            break;
        case 1:
            method = FILE_CURRENT;
            break;
        case 2:
            method = FILE_END;
            break;
        default:
            return -1;
    }
    if (file == kInvalidFileHandle) {
        return -1;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER position;
    if (!::SetFilePointerEx(ToHandle(file), distance, &position, method)) {
        return -1;
    }
    return position.QuadPart;
}

bool FileTruncate(FileHandle file, int64_t size) {
    return file != kInvalidFileHandle && size >= 0 && SetEndOfFileAt(ToHandle(file), size);
}

void FileClose(FileHandle file) {
    if (file != kInvalidFileHandle) {
        ::CloseHandle(ToHandle(file));
    }
}

int FileLastError() {
    return static_cast<int>(::GetLastError());
}

std::error_code RenameReplacing(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    // The rename acts on the name from itself: a link there is renamed, not its target.
    win32::UniqueHandle source(
        ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (source.IsValid()) {
        // POSIX semantics replace a file that others hold open (with sharing for deletion, as
        // every file of this program is opened): they keep reading the old one. Systems before
        // Windows 10 1809 and file systems other than NTFS refuse the flag.
        const std::wstring target = to.wstring();
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) +
                                          target.size() * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        target.copy(info->FileName, target.size());
        info->FileName[target.size()] = L'\0';
        if (::SetFileInformationByHandle(source.Get(), kFileRenameInfoEx, info,
                                         static_cast<DWORD>(buffer.size()))) {
            return {};
        }
    }
    source.Reset();
    // The classic replacement: atomic on one volume, refused while the target is open without
    // sharing for deletion (as the C library's files are) or while another rename of it is
    // under way. Such a holder usually lets go within moments; the rename is tried again for a
    // short while before the refusal is reported.
    constexpr int kAttempts = 20;
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            return {};
        }
        error = ::GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) {
            break;
        }
        ::Sleep(static_cast<DWORD>(attempt + 1));
    }
    return std::error_code(static_cast<int>(error), std::system_category());
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, uintmax_t maxBytes) {
    FileStamp stamp;
    UniqueFile file(FileOpen(path, FileAccess::kRead, &stamp));
    if (!file.IsOpen() || stamp.size < 0 || static_cast<uintmax_t>(stamp.size) > maxBytes) {
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(stamp.size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const auto piece = static_cast<uint32_t>(std::min<size_t>(text.size() - done, 1u << 30));
        const int64_t read = FileRead(file.Get(), text.data() + done, piece);
        if (read < 0) {
            return std::nullopt;
        }
        if (read == 0) {
            break;  // the file became shorter since it was opened
        }
        done += static_cast<size_t>(read);
    }
    text.resize(done);
    return text;
}

}  // namespace launcher::platform
