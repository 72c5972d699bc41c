#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Small synthetic executable images, built byte by byte.
namespace config_test {

// A Windows image: the DOS header (e_lfanew at 0x3C), the PE header, the optional header's
// magic number, the section table right behind the optional header (as linkers place it), then
// the sections' raw data laid out one after the other from rawStart.
struct PeImage {
    uint32_t peHeaderOffset = 0x80;
    uint16_t sectionCount = 3;
    uint32_t rawStart = 0x400;
    uint32_t rawSize = 0x200;           // of each section
    bool pe32Plus = false;              // a 64-bit image (x86-64, optional header magic 0x20B)
    uint16_t optionalHeaderSize = 224;  // 224 is a 32-bit image's, 240 a 64-bit one's
    // A COFF symbol table of this many symbols right after the sections' raw data, followed by a
    // string table of stringTableSize bytes (its first 4 bytes say so); none when 0.
    uint32_t symbolCount = 0;
    uint32_t stringTableSize = 4;
};
std::string MakePe(const PeImage& image);

struct ElfSegment {
    uint64_t offset;
    uint64_t size;
};

struct ElfSection {
    uint32_t type;  // 8: occupies no file bytes
    uint64_t offset;
    uint64_t size;
};

// An ELF image: the file header, the program header table at phoff, the section header
// table at shoff, zeros up to fileSize (at least the end of the last table).
struct ElfImage {
    bool is64 = true;
    bool bigEndian = false;
    uint64_t phoff = 64;
    std::vector<ElfSegment> segments;
    uint64_t shoff = 0x1000;
    std::vector<ElfSection> sections;
    uint64_t fileSize = 0;
};
std::string MakeElf(const ElfImage& image);

// Where the tables of MakeElf end: shoff + sections × section header size.
uint64_t ElfSectionTableEnd(const ElfImage& image);

// Writes value as width bytes at offset, growing bytes as needed.
void PutInt(std::string& bytes, uint64_t offset, uint64_t value, unsigned width,
            bool bigEndian = false);

}  // namespace config_test
