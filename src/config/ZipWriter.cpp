/*
 * Writes a ZIP archive through minizip. The constructor creates the file, each Add writes one
 * deflated entry, and Close writes the central directory. failed_ remembers any entry that went
 * wrong, so Close answers false even when the directory itself was written. A failed open leaves
 * zip_ null, and Add then answers false.
 */
#include "config/ZipWriter.h"

#include <minizip/zip.h>
#ifdef _WIN32
#include <minizip/iowin32.h>
#endif

#include <algorithm>

namespace launcher {

ZipWriter::ZipWriter(const std::filesystem::path& path) {
#ifdef _WIN32
    // The file is opened by its wide name: the 8-bit code page cannot name every folder.
    zlib_filefunc64_def wideFiles;
    fill_win32_filefunc64W(&wideFiles);
    zip_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &wideFiles);
#else
    zip_ = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
#endif
}

ZipWriter::~ZipWriter() {
    Close();
}

bool ZipWriter::Add(const std::string& name, std::string_view data) {
    if (zip_ == nullptr) {
        return false;
    }
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(zip_, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                    Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK;
    if (ok && !data.empty()) {
        // zipWriteInFileInZip takes 32-bit lengths; feed large entries in pieces.
        constexpr size_t kPiece = 1u << 30;
        // Example: a 2.5 GiB view goes in pieces of 1 GiB, 1 GiB and 0.5 GiB, and the loop stops
        // at the first failed write.
        for (size_t done = 0; ok && done < data.size(); done += kPiece) {
            size_t n = std::min(kPiece, data.size() - done);
            ok = zipWriteInFileInZip(zip_, data.data() + done, static_cast<unsigned>(n)) == ZIP_OK;
        }
    }
    // The entry is closed even after a failed write, and ok stays false if either step failed.
    ok = (zipCloseFileInZip(zip_) == ZIP_OK) && ok;
    failed_ = failed_ || !ok;
    return ok;
}

bool ZipWriter::Close() {
    if (zip_ == nullptr) {
        return !failed_;
    }
    bool ok = zipClose(zip_, nullptr) == ZIP_OK;
    // zip_ is cleared here, so a second Close, such as the destructor's, only reports the result
    // it remembered.
    zip_ = nullptr;
    failed_ = failed_ || !ok;
    return !failed_;
}

}  // namespace launcher
