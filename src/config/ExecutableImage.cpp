#include "config/ExecutableImage.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace launcher {
namespace {

// Reads integers out of a byte span; every read that would leave the span answers nothing.
class HeaderReader {
public:
    HeaderReader(std::span<const unsigned char> bytes, bool bigEndian)
        : bytes_(bytes), bigEndian_(bigEndian) {}

    std::optional<uint64_t> Read(uint64_t offset, unsigned width) const {
        if (offset > bytes_.size() || width > bytes_.size() - offset) {
            return std::nullopt;
        }
        uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            unsigned index = bigEndian_ ? i : width - 1 - i;
            value = (value << 8) | bytes_[offset + index];
        }
        return value;
    }

    // True when the range [offset, offset + size) lies inside the span.
    bool Contains(uint64_t offset, uint64_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }

private:
    std::span<const unsigned char> bytes_;
    bool bigEndian_;
};

// The PE header offset sits at 0x3C. The section table follows the PE header's signature (4),
// its file header (20) and its optional header. A 32-bit image's section table is taken to
// start 248 bytes after the PE header, behind an optional header of 224 bytes, whatever size
// the file header gives. A 64-bit image (optional header magic 0x20B, PE32+) has a larger
// optional header, whose size is read from the file header (the 16 bits at 20). Section
// headers are 40 bytes; the size of raw data is at 16, the pointer to it at 20.
constexpr uint64_t kPe32SectionTableOffset = 248;
constexpr uint64_t kPeOptionalHeaderOffset = 24;
constexpr uint64_t kPe32PlusMagic = 0x20B;

std::optional<uint64_t> FindPeImageEnd(std::span<const unsigned char> file) {
    HeaderReader reader(file, false);
    auto peHeader = reader.Read(0x3C, 4);
    if (!peHeader) {
        return std::nullopt;
    }
    auto sectionCount = reader.Read(*peHeader + 6, 2);
    if (!sectionCount || *sectionCount == 0) {
        return std::nullopt;
    }
    uint64_t sectionTable = *peHeader + kPe32SectionTableOffset;
    if (reader.Read(*peHeader + kPeOptionalHeaderOffset, 2) == kPe32PlusMagic) {
        auto optionalHeaderSize = reader.Read(*peHeader + 20, 2);
        if (!optionalHeaderSize) {
            return std::nullopt;
        }
        sectionTable = *peHeader + kPeOptionalHeaderOffset + *optionalHeaderSize;
    }
    uint64_t lastSection = sectionTable + (*sectionCount - 1) * 40;
    auto rawSize = reader.Read(lastSection + 16, 4);
    auto rawPointer = reader.Read(lastSection + 20, 4);
    if (!rawSize || !rawPointer || !reader.Contains(*rawPointer, *rawSize)) {
        return std::nullopt;
    }
    uint64_t end = *rawPointer + *rawSize;
    // A COFF symbol table (the file header's pointer at 12 and count at 16; 18 bytes a symbol),
    // and the string table behind it (which counts its own 4-byte size), belong to the image
    // too. Linkers of the GNU tool chain leave them after the sections unless the program is
    // stripped; images without them (the pointer is 0) end after their sections as ever.
    auto symbolTable = reader.Read(*peHeader + 12, 4);
    auto symbolCount = reader.Read(*peHeader + 16, 4);
    if (!symbolTable || !symbolCount) {
        return std::nullopt;
    }
    if (*symbolTable != 0) {
        const uint64_t stringTable = *symbolTable + *symbolCount * 18;
        auto stringTableSize = reader.Read(stringTable, 4);
        if (!stringTableSize ||
            !reader.Contains(stringTable, std::max<uint64_t>(*stringTableSize, 4))) {
            return std::nullopt;
        }
        end = std::max(end, stringTable + std::max<uint64_t>(*stringTableSize, 4));
    }
    return end;
}

// Field offsets of the ELF structures for one word size.
struct ElfLayout {
    unsigned word;  // 4 or 8
    uint64_t headerSize;
    uint64_t phoff, shoff, phentsize, phnum, shentsize, shnum;  // in the file header
    uint64_t phSize, phOffset, phFilesz;                        // in a program header
    uint64_t shSize, shType, shOffset, shSizeField;             // in a section header
};

constexpr ElfLayout kElf32{4, 52, 0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30, 32, 4, 16, 40, 4, 16, 20};
constexpr ElfLayout kElf64{8, 64, 0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C, 56, 8, 32, 64, 4, 24, 32};
constexpr uint64_t kSectionNoBits = 8;

std::optional<uint64_t> FindElfImageEnd(std::span<const unsigned char> file) {
    if (file.size() < kElf32.headerSize || (file[4] != 1 && file[4] != 2) ||
        (file[5] != 1 && file[5] != 2)) {
        return std::nullopt;
    }
    const ElfLayout& layout = file[4] == 1 ? kElf32 : kElf64;
    if (file.size() < layout.headerSize) {
        return std::nullopt;
    }
    HeaderReader reader(file, file[5] == 2);
    auto phoff = reader.Read(layout.phoff, layout.word);
    auto shoff = reader.Read(layout.shoff, layout.word);
    auto phentsize = reader.Read(layout.phentsize, 2);
    auto phnum = reader.Read(layout.phnum, 2);
    auto shentsize = reader.Read(layout.shentsize, 2);
    auto shnum = reader.Read(layout.shnum, 2);
    if (!phoff || !shoff || !phentsize || !phnum || !shentsize || !shnum ||
        (*phnum > 0 && *phentsize < layout.phSize) || (*shnum > 0 && *shentsize < layout.shSize)) {
        return std::nullopt;
    }
    // The file header and both header tables belong to the image; an empty table occupies
    // nothing, wherever its offset points.
    uint64_t phTableSize = *phnum * *phentsize;
    uint64_t shTableSize = *shnum * *shentsize;
    if ((phTableSize > 0 && !reader.Contains(*phoff, phTableSize)) ||
        (shTableSize > 0 && !reader.Contains(*shoff, shTableSize))) {
        return std::nullopt;
    }
    uint64_t end = layout.headerSize;
    if (phTableSize > 0) {
        end = std::max(end, *phoff + phTableSize);
    }
    if (shTableSize > 0) {
        end = std::max(end, *shoff + shTableSize);
    }

    for (uint64_t i = 0; i < *phnum; ++i) {
        uint64_t header = *phoff + i * *phentsize;
        auto offset = reader.Read(header + layout.phOffset, layout.word);
        auto size = reader.Read(header + layout.phFilesz, layout.word);
        if (!offset || !size || !reader.Contains(*offset, *size)) {
            return std::nullopt;
        }
        end = std::max(end, *offset + *size);
    }
    for (uint64_t i = 0; i < *shnum; ++i) {
        uint64_t header = *shoff + i * *shentsize;
        auto type = reader.Read(header + layout.shType, 4);
        auto offset = reader.Read(header + layout.shOffset, layout.word);
        auto size = reader.Read(header + layout.shSizeField, layout.word);
        if (!type || !offset || !size) {
            return std::nullopt;
        }
        if (*type == kSectionNoBits) {
            continue;  // occupies no bytes of the file
        }
        if (!reader.Contains(*offset, *size)) {
            return std::nullopt;
        }
        end = std::max(end, *offset + *size);
    }
    return end;
}

bool StartsWith(std::span<const unsigned char> file, std::string_view magic) {
    return file.size() >= magic.size() && std::memcmp(file.data(), magic.data(), magic.size()) == 0;
}

}  // namespace

std::optional<uint64_t> FindExecutableImageEnd(std::span<const unsigned char> file) {
    if (StartsWith(file, "MZ")) {
        return FindPeImageEnd(file);
    }
    if (StartsWith(file, "\177ELF")) {
        return FindElfImageEnd(file);
    }
    return std::nullopt;
}

}  // namespace launcher
