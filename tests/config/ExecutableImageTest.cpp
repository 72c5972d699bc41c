#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "config/ExecutableFixtures.h"
#include "config/ExecutableImage.h"

namespace {

using config_test::ElfImage;
using config_test::ElfSection;
using config_test::ElfSegment;
using config_test::MakeElf;
using config_test::MakePe;
using config_test::PeImage;

std::optional<uint64_t> ImageEnd(const std::string& bytes) {
    return launcher::FindExecutableImageEnd(
        std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// A 64-bit image's section table follows an optional header of the size its file header gives;
// a 32-bit image's is always taken to follow 224 bytes of it, as launchers have always been
// read (the last row: a 32-bit file header claiming 40 bytes more moves nothing, so the walk
// lands one section header early).
TEST(ExecutableImage, PeImageEndsAfterTheLastSectionsRawData) {
    const struct {
        const char* name;
        PeImage image;
        uint64_t end;
    } cases[] = {
        {"32-bit",
         {.peHeaderOffset = 0x80, .sectionCount = 4, .rawStart = 0x400, .rawSize = 0x200},
         0x400 + 4 * 0x200},
        {"64-bit",
         {.sectionCount = 4, .rawSize = 0x300, .pe32Plus = true, .optionalHeaderSize = 240},
         0x400 + 4 * 0x300},
        {"64-bit, one section",
         {.peHeaderOffset = 0x40, .sectionCount = 1, .pe32Plus = true, .optionalHeaderSize = 240},
         0x400 + 0x200},
        {"64-bit with a longer optional header",
         {.sectionCount = 5, .rawStart = 0x600, .pe32Plus = true, .optionalHeaderSize = 240 + 64},
         0x600 + 5 * 0x200},
        // Programs of the GNU tool chain keep their symbols behind the sections unless stripped.
        {"32-bit with a symbol table",
         {.sectionCount = 2, .symbolCount = 10, .stringTableSize = 100},
         0x400 + 2 * 0x200 + 10 * 18 + 100},
        {"64-bit with a symbol table and an empty string table",
         {.pe32Plus = true, .optionalHeaderSize = 240, .symbolCount = 3},
         0x400 + 3 * 0x200 + 3 * 18 + 4},
        {"32-bit whose file header names a longer optional header",
         {.sectionCount = 4, .optionalHeaderSize = 224 + 40},
         0x400 + 3 * 0x200},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageEnd(MakePe(c.image) + "appended"), c.end) << c.name;
    }
}

// The furthest of the section header table, the segments and the sections that occupy file
// bytes; the same rule for every word size and byte order.
TEST(ExecutableImage, ElfImageEndsAtItsFurthestFileRange) {
    struct Case {
        const char* name;
        ElfImage image;
        uint64_t end;
    };
    const Case cases[] = {
        {"section table last",
         {.segments = {{0, 0x800}}, .shoff = 0x1000, .sections = {{1, 0x100, 0x700}}},
         0x1000 + 64},
        {"segment beyond the section table",
         {.segments = {{0, 0x3000}}, .shoff = 0x1000, .sections = {{1, 0x100, 0x700}}},
         0x3000},
        {"section beyond everything",
         {.segments = {{0, 0x800}}, .shoff = 0x1000, .sections = {{1, 0x2000, 0x100}}},
         0x2100},
        {"a no-bits section occupies nothing",
         {.segments = {{0, 0x800}}, .shoff = 0x1000, .sections = {{8, 0x2000, 0x100000}}},
         0x1000 + 64},
        {"32-bit",
         {.is64 = false,
          .phoff = 52,
          .segments = {{0, 0x2000}},
          .shoff = 0x1000,
          .sections = {{1, 0x100, 0x10}, {1, 0x200, 0x10}}},
         0x2000},
        {"big-endian 64-bit",
         {.bigEndian = true,
          .segments = {{0, 0x800}},
          .shoff = 0x1000,
          .sections = {{1, 0x1800, 0x100}}},
         0x1900},
        {"big-endian 32-bit",
         {.is64 = false,
          .bigEndian = true,
          .phoff = 52,
          .segments = {{0x40, 0x900}},
          .shoff = 0x1000,
          .sections = {}},
         0x940},
    };
    for (const Case& c : cases) {
        ElfImage image = c.image;
        image.fileSize = c.end;
        std::string file = MakeElf(image);
        ASSERT_EQ(file.size(), c.end) << c.name;
        EXPECT_EQ(ImageEnd(file + "PK tail"), c.end) << c.name;
    }
}

// Headers that lie outside the file, or bytes of no known format, give no answer; nothing
// is ever read outside the bytes (the sanitizer builds check that).
TEST(ExecutableImage, MalformedOrForeignBytesGiveNoAnswer) {
    const ElfImage good{.segments = {{0, 0x800}},
                        .shoff = 0x1000,
                        .sections = {{1, 0x100, 0x10}},
                        .fileSize = 0x2000};
    auto elf = [&](auto change) {
        ElfImage image = good;
        change(image);
        return MakeElf(image);
    };
    auto truncated = [](std::string bytes, std::size_t size) {
        bytes.resize(size);
        return bytes;
    };
    std::string badClass = MakeElf(good);
    badClass[4] = 3;
    std::string tinyPhEntry = MakeElf(good);
    config_test::PutInt(tinyPhEntry, 0x36, 8, 2);  // program header entries of 8 bytes
    std::string hugePeOffset = MakePe({});
    config_test::PutInt(hugePeOffset, 0x3C, 0xFFFFFFF0u, 4);

    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"neither format", "PK\3\4 just a zip"},
        {"MZ alone", "MZ"},
        {"PE header offset past the end", hugePeOffset},
        {"PE with no sections", MakePe({.sectionCount = 0})},
        {"PE section count far beyond the table",
         [] {
             std::string pe = MakePe({});
             config_test::PutInt(pe, 0x80 + 6, 0xFFFF, 2);
             return pe;
         }()},
        {"PE raw data past the end", truncated(MakePe({}), 0x500)},
        {"PE whose string table runs past the end",
         [&] {
             std::string pe = MakePe({.symbolCount = 2, .stringTableSize = 40});
             return truncated(pe, pe.size() - 1);
         }()},
        {"64-bit PE whose optional header runs past the end",
         [&] {
             std::string pe = MakePe({.pe32Plus = true, .optionalHeaderSize = 240});
             config_test::PutInt(pe, 0x80 + 20, 0xFFFF, 2);
             return truncated(pe, 0x1000);
         }()},
        {"ELF header cut short", truncated(MakeElf(good), 40)},
        {"ELF of an unknown class", badClass},
        {"ELF program headers past the end",
         truncated(elf([](ElfImage& i) { i.phoff = 0x100000; }), 0x2000)},
        {"ELF section headers past the end",
         truncated(elf([](ElfImage& i) { i.shoff = 0x100000; }), 0x2000)},
        {"ELF segment past the end", elf([](ElfImage& i) {
             i.segments = {{0x1800, 0x1000}};
         })},
        {"ELF section past the end", elf([](ElfImage& i) {
             i.sections = {{1, ~uint64_t{0} - 4, 0x10}};
         })},
        {"ELF program header entries too small", tinyPhEntry},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageEnd(c.bytes), std::nullopt) << c.name;
    }
}

}  // namespace
