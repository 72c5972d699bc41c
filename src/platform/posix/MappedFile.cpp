/*
 * Maps a whole regular file read-only into memory, keeping its descriptor and view until Close or
 * destruction. Open first releases any earlier mapping, so one object can be reopened, and a
 * failed Open leaves it empty.
 */
#include "platform/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace launcher::platform {

MappedFile::~MappedFile() {
    Close();
}

MappedFile::OpenResult MappedFile::Open(const std::filesystem::path& path) {
    Close();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return OpenResult::kCannotOpen;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return OpenResult::kCannotOpen;
    }
    // mmap refuses a length of 0, as the Windows mapping refuses an empty file.
    auto size = static_cast<std::size_t>(info.st_size);
    // An empty file therefore reports kCannotMap rather than kCannotOpen.
    void* view = size == 0 ? MAP_FAILED : ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (view == MAP_FAILED) {
        ::close(fd);
        return OpenResult::kCannotMap;
    }
    file_ = fd;
    view_ = static_cast<const unsigned char*>(view);
    size_ = size;
    return OpenResult::kOpened;
}

// Each field returns to its empty value (null, 0 or -1), so a second call does nothing.
void MappedFile::Close() {
    if (view_ != nullptr) {
        ::munmap(const_cast<unsigned char*>(view_), size_);
        view_ = nullptr;
        size_ = 0;
    }
    if (file_ >= 0) {
        ::close(static_cast<int>(file_));
        file_ = -1;
    }
}

}  // namespace launcher::platform
