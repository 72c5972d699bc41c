/*
 * Builds small synthetic PE and ELF byte images for tests by writing fixed-width integers at
 * chosen offsets with PutInt, which grows the string with zero bytes when a write lands past its
 * end. MakePe writes the e_lfanew pointer, file header, optional-header magic and section table,
 * pads to the last section's raw data with 0xCC, then can append a symbol table and string table.
 * MakeElf writes e_ident, the file header and both header tables in the chosen word size and byte
 * order, then zero-pads to fileSize.
 */
#include "config/ExecutableFixtures.h"

#include <algorithm>

namespace config_test {

void PutInt(std::string& bytes, uint64_t offset, uint64_t value, unsigned width, bool bigEndian) {
    if (bytes.size() < offset + width) {
        bytes.resize(offset + width, '\0');
    }
    for (unsigned i = 0; i < width; ++i) {
        // Big-endian puts the most significant byte first: width 4, i = 0 gives shift 24
        // big-endian but 0 little-endian.
        unsigned shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[offset + i] = static_cast<char>((value >> shift) & 0xFF);
    }
}

std::string MakePe(const PeImage& image) {
    std::string bytes = "MZ";
    PutInt(bytes, 0x3C, image.peHeaderOffset, 4);
    PutInt(bytes, image.peHeaderOffset, 0x00004550, 4);  // "PE\0\0"
    PutInt(bytes, image.peHeaderOffset + 4, image.pe32Plus ? 0x8664 : 0x014C, 2);
    PutInt(bytes, image.peHeaderOffset + 6, image.sectionCount, 2);
    PutInt(bytes, image.peHeaderOffset + 20, image.optionalHeaderSize, 2);
    PutInt(bytes, image.peHeaderOffset + 24, image.pe32Plus ? 0x20B : 0x10B, 2);  // magic
    uint64_t table = image.peHeaderOffset + 24 + image.optionalHeaderSize;
    for (uint32_t i = 0; i < image.sectionCount; ++i) {
        // Each section header is 40 bytes. With the defaults, sections start at 0x400, 0x600 and
        // 0x800, so raw data ends at 0xA00.
        uint64_t header = table + i * 40;
        PutInt(bytes, header, 0x7865742E, 4);  // ".tex"
        PutInt(bytes, header + 16, image.rawSize, 4);
        PutInt(bytes, header + 20, image.rawStart + i * image.rawSize, 4);
    }
    uint64_t end = image.rawStart + uint64_t{image.sectionCount} * image.rawSize;
    // Resizing only grows: headers already past the raw data's end are kept.
    bytes.resize(std::max<uint64_t>(bytes.size(), end), '\xCC');
    if (image.symbolCount > 0) {
        PutInt(bytes, image.peHeaderOffset + 12, end, 4);
        PutInt(bytes, image.peHeaderOffset + 16, image.symbolCount, 4);
        // Each symbol takes 18 bytes; with end 0xA00 and 3 symbols the string table starts at
        // 0xA36.
        const uint64_t strings = end + uint64_t{image.symbolCount} * 18;
        bytes.resize(strings, '\x5A');
        PutInt(bytes, strings, image.stringTableSize, 4);
        // At least 4 bytes, since the size field itself is 4 bytes long.
        bytes.resize(strings + std::max<uint32_t>(image.stringTableSize, 4), 's');
    }
    return bytes;
}

uint64_t ElfSectionTableEnd(const ElfImage& image) {
    return image.shoff + image.sections.size() * (image.is64 ? 64 : 40);
}

std::string MakeElf(const ElfImage& image) {
    const bool be = image.bigEndian;
    const unsigned word = image.is64 ? 8 : 4;
    std::string bytes = "\177ELF";
    bytes += static_cast<char>(image.is64 ? 2 : 1);
    bytes += static_cast<char>(be ? 2 : 1);
    bytes += '\1';  // version
    // File header fields after e_ident, for 32 and 64 bits.
    const uint64_t phoffAt = image.is64 ? 0x20 : 0x1C;
    const uint64_t shoffAt = image.is64 ? 0x28 : 0x20;
    const uint64_t sizesAt = image.is64 ? 0x34 : 0x28;  // e_ehsize, then the table sizes
    const unsigned phSize = image.is64 ? 56 : 32;
    const unsigned shSize = image.is64 ? 64 : 40;
    PutInt(bytes, 0x10, 2, 2, be);  // ET_EXEC
    PutInt(bytes, phoffAt, image.phoff, word, be);
    PutInt(bytes, shoffAt, image.shoff, word, be);
    PutInt(bytes, sizesAt, image.is64 ? 64 : 52, 2, be);
    PutInt(bytes, sizesAt + 2, phSize, 2, be);
    PutInt(bytes, sizesAt + 4, image.segments.size(), 2, be);
    PutInt(bytes, sizesAt + 6, shSize, 2, be);
    PutInt(bytes, sizesAt + 8, image.sections.size(), 2, be);
    for (std::size_t i = 0; i < image.segments.size(); ++i) {
        uint64_t header = image.phoff + i * phSize;
        PutInt(bytes, header, 1, 4, be);  // PT_LOAD
        // Only p_offset and p_filesz are written; everything else in each entry stays zero.
        PutInt(bytes, header + (image.is64 ? 8 : 4), image.segments[i].offset, word, be);
        PutInt(bytes, header + (image.is64 ? 32 : 16), image.segments[i].size, word, be);
    }
    for (std::size_t i = 0; i < image.sections.size(); ++i) {
        uint64_t header = image.shoff + i * shSize;
        PutInt(bytes, header + 4, image.sections[i].type, 4, be);
        PutInt(bytes, header + (image.is64 ? 24 : 16), image.sections[i].offset, word, be);
        PutInt(bytes, header + (image.is64 ? 32 : 20), image.sections[i].size, word, be);
    }
    // Never shrinks, so a fileSize below the tables' end keeps the whole tables.
    bytes.resize(std::max<uint64_t>(bytes.size(), image.fileSize), '\0');
    return bytes;
}

}  // namespace config_test
