#include "platform/Module.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace launcher::platform {
namespace {

bool WriteAll(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return true;
}

// A file that holds the image: in memory where the system offers it, otherwise a private
// temporary file that is gone from the folder as soon as it is loaded. Answers its path for
// the loader, or an empty path.
std::string WriteImage(std::span<const unsigned char> image, const char* name, int* fd,
                       std::string* temporary) {
    *fd = ::memfd_create(name, MFD_CLOEXEC);
    if (*fd >= 0) {
        if (WriteAll(*fd, image)) {
            return "/proc/self/fd/" + std::to_string(*fd);
        }
        ::close(*fd);
    }
    std::error_code ignored;
    std::string pattern = (std::filesystem::temp_directory_path(ignored) / name).string();
    pattern += ".XXXXXX";
    *fd = ::mkstemp(pattern.data());
    if (*fd < 0) {
        return {};
    }
    *temporary = pattern;
    if (WriteAll(*fd, image)) {
        return pattern;
    }
    return {};
}

// The image is read-only data mapped from the program's file: once copied, its pages are only
// memory counted against the program twice over (the module's copy holds the same bytes).
// Whole pages inside the image are given back; a later read maps them from the file again.
void GiveBackPages(std::span<const unsigned char> image) {
    const auto pageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<uintptr_t>(image.data());
    const uintptr_t first = (begin + pageSize - 1) / pageSize * pageSize;
    const uintptr_t end = (begin + image.size()) / pageSize * pageSize;
    if (end > first) {
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED);
    }
}

}  // namespace

void* LoadModuleImage(std::span<const unsigned char> image, const char* name, std::string* error) {
    int fd = -1;
    std::string temporary;
    const std::string path = WriteImage(image, name, &fd, &temporary);
    void* module = nullptr;
    if (path.empty()) {
        *error = std::string("cannot hold the module: ") + std::strerror(errno);
    } else {
        GiveBackPages(image);
        // Symbols the module leaves open come from the program, which exports its core.
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* reason = ::dlerror();
            *error = reason != nullptr ? reason : "cannot load the module";
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    if (!temporary.empty()) {
        ::unlink(temporary.c_str());
    }
    return module;
}

void* ModuleSymbol(void* module, const char* symbol) {
    return module != nullptr ? ::dlsym(module, symbol) : nullptr;
}

}  // namespace launcher::platform
