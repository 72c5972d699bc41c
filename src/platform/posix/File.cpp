#include "platform/File.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace launcher::platform {
namespace {

int Fd(FileHandle file) {
    return static_cast<int>(file);
}

constexpr int64_t kNsPerSecond = 1000000000;

FileStamp StampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(info.st_dev);
    stamp.identity = static_cast<uint64_t>(info.st_ino);
    stamp.size = static_cast<int64_t>(info.st_size);
    stamp.modifiedNs = info.st_mtim.tv_sec * kNsPerSecond + info.st_mtim.tv_nsec;
    stamp.changedNs = info.st_ctim.tv_sec * kNsPerSecond + info.st_ctim.tv_nsec;
    return stamp;
}

// Keeps fd when it is a regular file, with its stamp; closes it otherwise. A folder cannot be
// used as a file, and a FIFO or a device found under a file's name must be neither waited for
// nor written through.
FileHandle KeepRegular(int fd, FileStamp* stamp) {
    if (fd < 0) {
        return kInvalidFileHandle;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return kInvalidFileHandle;
    }
    if (stamp != nullptr) {
        *stamp = StampOf(info);
    }
    return fd;
}

// Opens with flags and refuses anything but a regular file. The open itself does not wait (a
// FIFO without a writer would block it); on the regular file it leads to, O_NONBLOCK changes
// nothing, so it stays.
FileHandle OpenPath(const std::filesystem::path& path, int flags, FileStamp* stamp = nullptr) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    return KeepRegular(fd, stamp);
}

int AccessFlags(FileAccess access) {
    switch (access) {
        case FileAccess::kRead:
            return O_RDONLY;
        case FileAccess::kWrite:
            return O_WRONLY;
        case FileAccess::kReadWrite:
            return O_RDWR;
        case FileAccess::kNone:
            break;
    }
    // A handle on the file itself, without data access.
    return O_PATH;
}

// openat2 (Linux 5.6) may be missing from the kernel or refused by a sandbox's filter; after the
// first such answer it is not tried again.
std::atomic<bool> noLinksOpenWorks{true};

}  // namespace

FileHandle FileOpenNoLinks(const std::filesystem::path& path, FileAccess access, FileStamp* stamp,
                           bool* linkMet) {
    if (linkMet != nullptr) {
        *linkMet = false;
    }
    if (noLinksOpenWorks.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<uint64_t>(AccessFlags(access) | O_CLOEXEC | O_NONBLOCK);
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd;
        do {
            fd = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            return KeepRegular(static_cast<int>(fd), stamp);
        }
        if (errno != ENOSYS && errno != EPERM) {
            if (linkMet != nullptr) {
                *linkMet = errno == ELOOP;
            }
            return kInvalidFileHandle;
        }
        noLinksOpenWorks.store(false, std::memory_order_relaxed);
    }
    if (linkMet != nullptr) {
        *linkMet = true;
    }
    return kInvalidFileHandle;
}

int64_t FileTimeNowNs() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

FileHandle FileOpen(const std::filesystem::path& path, FileAccess access, FileStamp* stamp) {
    return OpenPath(path, AccessFlags(access), stamp);
}

bool FileStampAt(const std::filesystem::path& path, FileStamp* stamp) {
    struct stat info;
    if (::fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode)) {
        return false;
    }
    *stamp = StampOf(info);
    return true;
}

bool CanStampWithoutOpening() {
    return true;
}

FileHandle FileCreate(const std::filesystem::path& path) {
    // A symbolic link under the name is not followed: the open fails.
    return OpenPath(path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW);
}

int64_t FileRead(FileHandle file, void* buffer, uint32_t count) {
    ssize_t n;
    do {
        n = ::read(Fd(file), buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t FileReadAt(FileHandle file, int64_t offset, void* buffer, uint32_t count) {
    ssize_t n;
    do {
        n = ::pread(Fd(file), buffer, count, static_cast<off_t>(offset));
    } while (n < 0 && errno == EINTR);
    return n;
}

int64_t FileWrite(FileHandle file, const void* buffer, uint32_t count) {
    // Like a write to a file elsewhere: all of it, unless the system fails part-way.
    if (file == kInvalidFileHandle) {
        return -1;
    }
    const char* bytes = static_cast<const char*>(buffer);
    int64_t written = 0;
    while (written < count) {
        ssize_t n = ::write(Fd(file), bytes + written, count - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return written > 0 ? written : -1;
        }
        written += n;
    }
    return written;
}

int64_t FileSeek(FileHandle file, int64_t offset, int origin) {
    int whence;
    switch (origin) {
        case 0:
            whence = SEEK_SET;
            break;
        case 1:
            whence = SEEK_CUR;
            break;
        case 2:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    return ::lseek(Fd(file), offset, whence);
}

bool FileTruncate(FileHandle file, int64_t size) {
    int result;
    do {
        result = ::ftruncate(Fd(file), size);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

void FileClose(FileHandle file) {
    if (file != kInvalidFileHandle) {
        ::close(Fd(file));
    }
}

int FileLastError() {
    return errno;
}

std::error_code RenameReplacing(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return std::error_code(errno, std::generic_category());
    }
    return {};
}

std::optional<std::string> ReadSmallFile(const std::filesystem::path& path, uintmax_t maxBytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) ||
        std::filesystem::file_size(path, error) > maxBytes || error) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return text.str();
}

}  // namespace launcher::platform
