/*
 * Lets minizip read a ZIP archive straight from a span in memory. ZipReaderInput supplies the
 * library's file callbacks and uses the ZipReader itself as the stream handle, so reads and seeks
 * move position_ within bytes_. Open installs these callbacks and opens the archive. ReadEntry and
 * ListEntries then walk the central directory through the library.
 */
#include "config/ZipReader.h"

#include <minizip/unzip.h>

#include <algorithm>

namespace launcher {

// Input functions that let the ZIP library read the bytes of a ZipReader.
struct ZipReaderInput {
    static ZipReader& Reader(voidpf stream) { return *static_cast<ZipReader*>(stream); }

    // The reader passed as opaque is returned as the stream, so each later callback gets the
    // reader back. Writing is refused, and the position restarts at 0.
    static voidpf Open(voidpf opaque, const void* /*name*/, int mode) {
        if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0) {
            return nullptr;
        }
        Reader(opaque).position_ = 0;
        return opaque;
    }

    static uLong Read(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
        ZipReader& reader = Reader(stream);
        // position_ stays within the size, because Seek refuses targets past the end and Read
        // advances by at most left, so left cannot wrap. A read at the end returns 0.
        uint64_t left = reader.bytes_.size() - reader.position_;
        auto n = static_cast<uLong>(std::min<uint64_t>(size, left));
        std::copy_n(reader.bytes_.data() + reader.position_, n,
                    static_cast<unsigned char*>(buffer));
        reader.position_ += n;
        return n;
    }

    static uLong Write(voidpf /*opaque*/, voidpf /*stream*/, const void* /*buffer*/,
                       uLong /*size*/) {
        return 0;
    }

    static ZPOS64_T Tell(voidpf /*opaque*/, voidpf stream) { return Reader(stream).position_; }

    static long Seek(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
        ZipReader& reader = Reader(stream);
        uint64_t size = reader.bytes_.size();
        uint64_t base = origin == ZLIB_FILEFUNC_SEEK_CUR   ? reader.position_
                        : origin == ZLIB_FILEFUNC_SEEK_END ? size
                                                           : 0;
        // Testing offset > size - base instead of base + offset > size keeps the sum from
        // overflowing. For example, with size 100 and SEEK_END, base is 100 and only offset 0
        // passes. Any origin other than CUR or END counts from 0.
        if (offset > size - base) {
            return -1;
        }
        reader.position_ = base + offset;
        return 0;
    }

    static int Close(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }
    static int Error(voidpf /*opaque*/, voidpf /*stream*/) { return 0; }
};

namespace {

// Calls visit(name, info) for each entry until it answers true; answers whether it did.
template <class Visit>
bool WalkEntries(unzFile zip, Visit visit) {
    for (int status = unzGoToFirstFile(zip); status == UNZ_OK; status = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
            return false;
        }
        // The first info call only learns the name's length; the second fills a string of exactly
        // that size.
        std::string name(info.size_filename, '\0');
        if (unzGetCurrentFileInfo64(zip, &info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
            UNZ_OK) {
            return false;
        }
        // Stopping here leaves the library's current entry on the accepted one, which ReadEntry
        // then opens.
        if (visit(name, info)) {
            return true;
        }
    }
    return false;
}

}  // namespace

ZipReader::~ZipReader() {
    Close();
}

bool ZipReader::Open(std::span<const unsigned char> bytes) {
    Close();
    bytes_ = bytes;
    zlib_filefunc64_def input{};
    input.zopen64_file = &ZipReaderInput::Open;
    input.zread_file = &ZipReaderInput::Read;
    input.zwrite_file = &ZipReaderInput::Write;
    input.ztell64_file = &ZipReaderInput::Tell;
    input.zseek64_file = &ZipReaderInput::Seek;
    input.zclose_file = &ZipReaderInput::Close;
    input.zerror_file = &ZipReaderInput::Error;
    input.opaque = this;
    zip_ = unzOpen2_64("memory", &input);
    return zip_ != nullptr;
}

void ZipReader::Close() {
    if (zip_ != nullptr) {
        unzClose(zip_);
        zip_ = nullptr;
    }
    bytes_ = {};
    position_ = 0;
}

std::optional<ZipReader::Bytes> ZipReader::ReadEntry(const std::string& name) {
    unz_file_info64 info{};
    // Each visited entry's info is kept, so when found is true, info belongs to the matching
    // entry.
    bool found = zip_ != nullptr && WalkEntries(zip_, [&](const std::string& entryName,
                                                          const unz_file_info64& entryInfo) {
                     info = entryInfo;
                     return entryName == name;
                 });
    if (!found || info.uncompressed_size > kMaxEntrySize || unzOpenCurrentFile(zip_) != UNZ_OK) {
        return std::nullopt;
    }
    Bytes block(info.uncompressed_size);
    // The size fits unsigned because it was checked against kMaxEntrySize (256 MiB) above. An
    // empty entry reads nothing but is still closed, which checks its CRC.
    int read = block.empty()
                   ? 0
                   : unzReadCurrentFile(zip_, block.data(), static_cast<unsigned>(block.size()));
    // Closing checks the CRC once every declared byte has been read.
    bool intact = unzCloseCurrentFile(zip_) == UNZ_OK;
    if (!intact || read < 0 || static_cast<uint64_t>(read) != block.size()) {
        return std::nullopt;
    }
    return block;
}

std::vector<ArchiveEntry> ZipReader::ListEntries() {
    std::vector<ArchiveEntry> entries;
    if (zip_ != nullptr) {
        // Answering false walks to the end, so every entry is listed. A failed info read ends the
        // list early.
        WalkEntries(zip_, [&](const std::string& name, const unz_file_info64& info) {
            entries.push_back({name, info.uncompressed_size});
            return false;
        });
    }
    return entries;
}

}  // namespace launcher
