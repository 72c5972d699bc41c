/*
 * Tests the file and handle streams: how open flags grant read and write access, what every call
 * answers on a stream that failed to open, creation that truncates, and seeking from three
 * origins. It also covers reads and writes with odd counts, resizing, a borrowed handle that stays
 * open, and CopyFrom between two files. Each test writes its input into a fresh TempDir and checks
 * results with ReadFile, so file contents are verified apart from the stream under test. Calls
 * answer byte counts or positions, with -1 for anything refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/TestFiles.h"
#include "support/Stream.h"

using namespace ostlib::stream;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// kReadExisting opens an existing file for both reading and writing; kWriteWhole creates the file,
// or empties one already there.
constexpr uint32_t kReadExisting = StreamRead | StreamWrite | StreamShareRead;  // 0x0103
constexpr uint32_t kWriteWhole = StreamCreate | StreamWrite;                    // 0x1002

// A file of n bytes counting 0, 1, 2, ... modulo 251.
std::string Pattern(size_t n) {
    // Byte i holds i % 251, so byte 42 is 42, which the seek test reads back.
    std::string bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>(i % 251);
    }
    return bytes;
}

std::string ReadAll(CBaseStream& stream) {
    std::string out;
    char buffer[1000];
    int64_t n;
    // Stops on 0 at the end of the file and also on -1, so a stream that cannot read yields an
    // empty string.
    while ((n = stream.Read(buffer, sizeof buffer)) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

TEST(FileStream, OpenFlagsDecideAccess) {
    struct Case {
        uint32_t flags;
        bool opens;
        bool canRead;
        bool canWrite;
    };
    // Read alone refuses writes, and Write alone refuses reads. StreamShareRead alone still opens,
    // but answers -1 to both.
    for (Case c : {Case{StreamRead, true, true, false}, Case{StreamWrite, true, false, true},
                   Case{kReadExisting, true, true, true},
                   Case{StreamRead | StreamShareRead | StreamShareWrite | StreamShareDelete, true,
                        true, false},
                   Case{StreamShareRead, true, false, false}}) {
        TempDir dir;
        WriteFile(dir / "f", "abc");
        CFileStream s(dir / "f", c.flags);
        ASSERT_EQ(s.IsOpen(), c.opens) << std::hex << c.flags;
        char buffer[3];
        EXPECT_EQ(s.Read(buffer, 3), c.canRead ? 3 : -1) << std::hex << c.flags;
        EXPECT_EQ(s.Write("xy", 2), c.canWrite ? 2 : -1) << std::hex << c.flags;
    }
}

TEST(FileStream, FailedOpenLeavesTheInvalidHandle) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    for (const char* name : {"missing", "folder", "missing-folder/file"}) {
        // Flags 0 are tried too. None of these paths is an openable file, so every call answers -1
        // or false, even with a zero count.
        for (uint32_t flags : {kReadExisting, StreamRead, uint32_t{0}}) {
            CFileStream s(dir / name, flags);
            EXPECT_FALSE(s.IsOpen()) << name;
            EXPECT_EQ(s.GetHandle(), launcher::platform::kInvalidFileHandle);
            char buffer[4];
            EXPECT_EQ(s.Read(buffer, 4), -1) << name;
            EXPECT_EQ(s.Read(buffer, 0), -1) << name;
            EXPECT_EQ(s.Write("ab", 2), -1) << name;
            EXPECT_EQ(s.Write("ab", 0), -1) << name;
            EXPECT_EQ(s.Seek(0, 0), -1) << name;
            EXPECT_EQ(s.GetSize(), -1) << name;
            EXPECT_FALSE(s.SetSize(0)) << name;
        }
    }
    // Creating a folder's name or in a missing folder fails as well.
    EXPECT_FALSE(CFileStream(dir / "folder", kWriteWhole).IsOpen());
    EXPECT_FALSE(CFileStream(dir / "missing-folder/file", kWriteWhole).IsOpen());
    // Opening without StreamCreate did not make the missing file.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(FileStream, CreateReplacesAnExistingFileAndCanReadBack) {
    TempDir dir;
    WriteFile(dir / "f", "old contents");
    {
        CFileStream s(dir / "f", kWriteWhole | StreamShareRead);
        ASSERT_TRUE(s.IsOpen());
        // StreamCreate truncated the old 12 bytes, so the size starts at 0.
        EXPECT_EQ(s.GetSize(), 0);
        EXPECT_EQ(s.Write("new", 3), 3);
        EXPECT_EQ(s.Seek(0, 0), 0);
        EXPECT_EQ(ReadAll(s), "new");  // create always gives read access too
    }
    EXPECT_EQ(ReadFile(dir / "f"), "new");

    // StreamCreate alone still makes an empty file, and GetPath answers the path it was given.
    CFileStream fresh(dir / "g", StreamCreate);
    EXPECT_TRUE(fresh.IsOpen());
    EXPECT_EQ(ReadFile(dir / "g"), "");
    EXPECT_EQ(fresh.GetPath(), dir / "g");
}

TEST(FileStream, SeekFromEachOriginAndGetSizeKeepsThePosition) {
    TempDir dir;
    WriteFile(dir / "f", Pattern(100));
    CFileStream s(dir / "f", kReadExisting);
    ASSERT_TRUE(s.IsOpen());
    ASSERT_EQ(s.Seek(30, 0), 30);
    struct Case {
        int64_t offset;
        int origin;
        int64_t position;  // -1: refused, position unchanged
    };
    // at tracks where the stream should be. Origin 0 counts from the start, 1 from the current
    // position and 2 from the end, so -1 from the end of 100 bytes is 99 and 20 past it is 120. A
    // negative result, or an origin outside 0..2, is refused and leaves at unchanged; Seek(0, 1)
    // confirms this after every GetSize.
    int64_t at = 30;
    for (Case c :
         {Case{10, 1, 40}, Case{-5, 1, 35}, Case{-1, 2, 99}, Case{0, 2, 100}, Case{20, 2, 120},
          Case{7, 0, 7}, Case{-1, 0, -1}, Case{-8, 1, -1}, Case{0, 3, -1}, Case{3, -1, -1}}) {
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.position) << c.offset << " from " << c.origin;
        if (c.position >= 0) {
            at = c.position;
        }
        EXPECT_EQ(s.GetSize(), 100);
        EXPECT_EQ(s.Seek(0, 1), at);
    }
    s.Seek(42, 0);
    unsigned char byte = 0;
    EXPECT_EQ(s.Read(&byte, 1), 1);
    EXPECT_EQ(byte, 42);
}

TEST(FileStream, ReadAnswersZeroAtTheEndAndRefusesNegativeCounts) {
    TempDir dir;
    WriteFile(dir / "f", "hello");
    CFileStream s(dir / "f", kReadExisting);
    char buffer[16];
    // Negative counts are refused for Read and Write alike. Once all five bytes are read, another
    // read answers 0, and so does a read with a zero count.
    EXPECT_EQ(s.Read(buffer, -1), -1);
    EXPECT_EQ(s.Write(buffer, -1), -1);
    EXPECT_EQ(s.Read(buffer, 16), 5);
    EXPECT_EQ(s.Read(buffer, 16), 0);
    EXPECT_EQ(s.Read(buffer, 0), 0);
}

TEST(FileStream, OnlyTheLowThirtyTwoBitsOfACountReachTheSystem) {
    TempDir dir;
    WriteFile(dir / "f", Pattern(100));
    CFileStream s(dir / "f", kReadExisting);
    char buffer[8] = {};
    // A caller with an 8-byte buffer: never more than 3 bytes may land in it.
    EXPECT_EQ(s.Read(buffer, (int64_t{1} << 32) + 3), 3);
    EXPECT_EQ(std::string(buffer, 3), Pattern(3));
    EXPECT_EQ(s.Seek(0, 1), 3);
    // The write continues at position 3, so "xy" replaces bytes 3 and 4 of the pattern.
    EXPECT_EQ(s.Write("xy", (int64_t{1} << 32) + 2), 2);
    EXPECT_EQ(ReadFile(dir / "f").substr(0, 5), Pattern(3) + "xy");
}

TEST(FileStream, SetSizeCutsOrExtendsAndLeavesThePositionThere) {
    struct Case {
        int64_t size;
        bool ok;
        std::string contents;
    };
    // From position 1, a successful SetSize cuts the file or pads it with zero bytes and leaves
    // the position at the new size. -1 fails and the position stays at 1.
    for (const Case& c : {Case{3, true, "abc"}, Case{0, true, ""},
                          Case{8, true, std::string("abcdef\0\0", 8)}, Case{-1, false, "abcdef"}}) {
        TempDir dir;
        WriteFile(dir / "f", "abcdef");
        {
            CFileStream s(dir / "f", kReadExisting);
            s.Seek(1, 0);
            EXPECT_EQ(s.SetSize(c.size), c.ok) << c.size;
            EXPECT_EQ(s.Seek(0, 1), c.ok ? c.size : 1) << c.size;
        }
        EXPECT_EQ(ReadFile(dir / "f"), c.contents) << c.size;
    }
    TempDir dir;
    WriteFile(dir / "f", "abcdef");
    // A stream without write access cannot resize, and the file keeps all six bytes.
    CFileStream readOnly(dir / "f", StreamRead);
    EXPECT_FALSE(readOnly.SetSize(2));
    EXPECT_EQ(ReadFile(dir / "f"), "abcdef");
}

TEST(HandleStream, DoesNotCloseTheHandleItWasGiven) {
    TempDir dir;
    WriteFile(dir / "f", "handle");
    CFileStream owner(dir / "f", StreamRead);
    {
        // The borrowed stream reads "han" through the owner's handle, so the owner later continues
        // at byte 3.
        CHandleStream borrowed(owner.GetHandle());
        char buffer[3];
        EXPECT_EQ(borrowed.Read(buffer, 3), 3);
    }
    EXPECT_EQ(ReadAll(owner), "dle");  // still open, and the position is shared
    // A default handle stream is not open and refuses Seek.
    CHandleStream none;
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.Seek(0, 1), -1);
}

TEST(CopyFrom, CopiesTheAskedRangeAndRestoresTheSourcePosition) {
    const std::string source = Pattern(20000);  // more than two chunks
    struct Case {
        int64_t start;  // the source's position before the copy
        int64_t count;
        int64_t answer;
        std::string copied;
    };
    // Count 0 copies the whole source from byte 0 whatever its position, 12345 included. A count
    // past the end stops there: 19990 + 50 gives 10. At the end nothing is copied. A negative
    // count is answered as given and nothing is written. In every case the source returns to its
    // starting position.
    for (const Case& c :
         {Case{0, 0, 20000, source}, Case{12345, 0, 20000, source},
          Case{0, 8192, 8192, source.substr(0, 8192)},
          Case{100, 16500, 16500, source.substr(100, 16500)},
          Case{19990, 50, 10, source.substr(19990)}, Case{20000, 5, 0, ""}, Case{7, -4, -4, ""}}) {
        TempDir dir;
        WriteFile(dir / "src", source);
        {
            CFileStream from(dir / "src", kReadExisting);
            CFileStream to(dir / "dst", kWriteWhole);
            ASSERT_EQ(from.Seek(c.start, 0), c.start);
            EXPECT_EQ(to.CopyFrom(from, c.count), c.answer) << c.start << "+" << c.count;
            EXPECT_EQ(from.Seek(0, 1), c.start) << c.start << "+" << c.count;
        }
        EXPECT_EQ(ReadFile(dir / "dst"), c.copied) << c.start << "+" << c.count;
    }
}

TEST(CopyFrom, CountsOnlyBytesThatReachedTheDestination) {
    TempDir dir;
    WriteFile(dir / "src", Pattern(10000));
    WriteFile(dir / "dst", "");
    CFileStream from(dir / "src", StreamRead);
    CFileStream readOnly(dir / "dst", StreamRead);
    // Count 0 asks for all 10000 bytes, but none can be written to a read-only stream, so the
    // answer is 0.
    EXPECT_EQ(readOnly.CopyFrom(from, 0), 0);

    CFileStream closed(dir / "missing", StreamRead);
    CFileStream to(dir / "out", kWriteWhole);
    EXPECT_EQ(to.CopyFrom(closed, 0), -1);  // the source's size is unknown
    // With an explicit count the unknown size no longer matters, but nothing can be read, so 0
    // bytes arrive.
    EXPECT_EQ(to.CopyFrom(closed, 10), 0);
}

}  // namespace
