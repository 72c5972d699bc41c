#include "platform/MappedFile.h"

#include "WindowsApi.h"

namespace launcher::platform {

MappedFile::~MappedFile() {
    Close();
}

MappedFile::OpenResult MappedFile::Open(const std::filesystem::path& path) {
    Close();
    // Others may read the file, and rename or delete it, while it is mapped here.
    win32::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid() || ::GetFileType(file.Get()) != FILE_TYPE_DISK) {
        return OpenResult::kCannotOpen;
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file.Get(), &size)) {
        return OpenResult::kCannotOpen;
    }
    // The system refuses to map an empty file; a file larger than the address space cannot be
    // viewed whole.
    if (size.QuadPart == 0 || static_cast<unsigned long long>(size.QuadPart) > SIZE_MAX) {
        return OpenResult::kCannotMap;
    }
    win32::UniqueHandle mapping(
        ::CreateFileMappingW(file.Get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.IsValid()) {
        return OpenResult::kCannotMap;
    }
    // The view holds the mapping for as long as it exists; its handle is not needed after.
    const void* view = ::MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, 0);
    if (view == nullptr) {
        return OpenResult::kCannotView;
    }
    file_ = win32::FromHandle(file.Release());
    view_ = static_cast<const unsigned char*>(view);
    size_ = static_cast<std::size_t>(size.QuadPart);
    return OpenResult::kOpened;
}

void MappedFile::Close() {
    if (view_ != nullptr) {
        ::UnmapViewOfFile(view_);
        view_ = nullptr;
        size_ = 0;
    }
    if (file_ != -1) {
        ::CloseHandle(win32::ToHandle(file_));
        file_ = -1;
    }
}

}  // namespace launcher::platform
