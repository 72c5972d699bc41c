/*
 * Checks PacketReader, which reads little-endian 32-bit integers and strings with a 16-bit count
 * from a byte buffer. Each case builds a reader over its bytes, reads once, and compares the
 * value, the copied text and the bytes left. A read that runs past the end takes what is there,
 * with the missing bytes counting as zero.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/SessionServer.h"

namespace {

using launcher::PacketReader;

// For example, the three bytes 01 02 03 read as 0x030201, with the missing high byte as zero, and
// ff ff ff ff 07 reads as -1 and leaves the 07.
TEST(PacketReaderTest, ReadInt32TakesWhatRemains) {
    struct Case {
        std::string bytes;
        int32_t value;
        size_t remaining;
    };
    const Case cases[] = {
        {"", 0, 0},
        {std::string("\x01", 1), 0x01, 0},
        {std::string("\x01\x02\x03", 3), 0x030201, 0},
        {std::string("\x01\x02\x03\x04", 4), 0x04030201, 0},
        {std::string("\xff\xff\xff\xff\x07", 5), -1, 1},
    };
    for (const Case& c : cases) {
        PacketReader reader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(reader.ReadInt32(), c.value) << c.bytes.size() << " bytes";
        EXPECT_EQ(reader.Remaining(), c.remaining);
    }
}

TEST(PacketReaderTest, ReadStringCopiesWhatFitsAndSkipsTheRest) {
    struct Case {
        const char* label;
        std::string bytes;
        size_t capacity;
        uint16_t count;
        std::string text;
        size_t remaining;
    };
    // ReadString returns the count as sent, even past the end, and copies at most capacity - 1
    // bytes plus a terminator. It then skips one byte behind the counted text. For example, count
    // 6, "abcdef", 0, "Z" with capacity 4 copies "abc" and leaves only "Z".
    const Case cases[] = {
        {"nothing", "", 8, 0, "", 0},
        {"one byte", "\x05", 8, 0, "", 0},
        {"empty text", std::string("\x00\x00\x00", 3), 8, 0, "", 0},
        {"text with its 0 byte",
         std::string("\x03\x00"
                     "abc\x00"
                     "Z",
                     7),
         8, 3, "abc", 1},
        {"text without 0 byte at the end",
         std::string("\x03\x00"
                     "abc",
                     5),
         8, 3, "abc", 0},
        {"byte behind the text skipped whatever it is",
         std::string("\x02\x00"
                     "abXY",
                     6),
         8, 2, "ab", 1},
        {"count past the end",
         std::string("\x09\x00"
                     "abc",
                     5),
         8, 9, "abc", 0},
        {"longer than the capacity",
         std::string("\x06\x00"
                     "abcdef\x00"
                     "Z",
                     10),
         4, 6, "abc", 1},
        {"exactly capacity - 1",
         std::string("\x03\x00"
                     "abc\x00",
                     6),
         4, 3, "abc", 0},
    };
    for (const Case& c : cases) {
        PacketReader reader(c.bytes.data(), c.bytes.size());
        // The '#' filler makes a missing terminator show up in the c_str comparison.
        std::string destination(c.capacity, '#');
        // Starting at 99 makes an out-value that is never written fail the check.
        size_t copied = 99;
        EXPECT_EQ(reader.ReadString(destination.data(), c.capacity, &copied), c.count) << c.label;
        EXPECT_EQ(std::string(destination.c_str()), c.text) << c.label;
        EXPECT_EQ(copied, c.text.size()) << c.label;
        EXPECT_EQ(reader.Remaining(), c.remaining) << c.label;
    }
}

TEST(PacketReaderTest, EmptyPayloadReadsZerosAndEmptyTexts) {
    PacketReader reader(nullptr, 0);
    // Starting as "#" shows that ReadString clears the text even when nothing is left to read.
    char text[16] = "#";
    EXPECT_EQ(reader.ReadInt32(), 0);
    EXPECT_EQ(reader.ReadString(text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(reader.ReadInt32(), 0);
}

}  // namespace
