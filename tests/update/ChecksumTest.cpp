#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/TestFiles.h"
#include "support/Unicode.h"
#include "update/Checksum.h"

namespace {

using launcher::ComputeChecksum;
using testing_support::MakeUnreadable;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr std::wstring_view kDefaultSuffixes = L"cbp,swf,zip,txt,dat";

int32_t Crc(std::string_view bytes) {
    return static_cast<int32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Bytes that differ from one position to the next, so a misplaced scramble shows.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + 7) % 251);
    }
    return bytes;
}

std::string Scrambled(std::string bytes) {
    launcher::ScrambleHead(bytes.data(), std::min(bytes.size(), launcher::kScrambledHeadBytes));
    return bytes;
}

int32_t FileChecksum(const std::filesystem::path& path, bool unscramble = false) {
    return ComputeChecksum(path, nullptr, 0, unscramble);
}

class ChecksumTest : public ::testing::Test {
protected:
    void SetUp() override { launcher::SetChecksumSuffixes(kDefaultSuffixes); }
    TempDir dir;
};

TEST_F(ChecksumTest, ListedTypesGetTheStandardCrc32) {
    // The well-known check value of CRC-32 for "123456789".
    constexpr auto kCheck = static_cast<int32_t>(0xCBF43926u);
    EXPECT_EQ(ComputeChecksum("hashdict.txt", "123456789", 9, false), kCheck);
    WriteFile(dir / "hashdict.txt", "123456789");
    EXPECT_EQ(FileChecksum(dir / "hashdict.txt"), kCheck);
}

enum class Expect { Crc, Size, Zero };

struct TypeCase {
    std::wstring_view suffixes;
    const char* path;
    Expect expect;
};

// The type rule, checked on buffers so the paths need not exist.
TEST_F(ChecksumTest, TypeComesFromTheTextAfterTheLastDotOfThePath) {
    const TypeCase cases[] = {
        {kDefaultSuffixes, "hashdict.txt", Expect::Crc},
        {kDefaultSuffixes, "GameFrame.swf", Expect::Crc},
        {kDefaultSuffixes, "ui/panel.sw", Expect::Crc},   // part of "swf"
        {kDefaultSuffixes, "ui/panel.f,z", Expect::Crc},  // plain search across the commas
        {kDefaultSuffixes, "ui/trailing.", Expect::Crc},  // the empty extension
        {kDefaultSuffixes, "ui/icon.png", Expect::Size},
        {kDefaultSuffixes, "ui/MOVIE.SWF", Expect::Size},     // case-sensitive
        {kDefaultSuffixes, "ui.v2/panel.swf", Expect::Crc},   // the last dot decides
        {kDefaultSuffixes, "v1.2/readme", Expect::Size},      // extension "2/readme"
        {kDefaultSuffixes, "data.txt/readme", Expect::Size},  // extension "txt/readme"
        {kDefaultSuffixes, "ui/noextension", Expect::Zero},
        {kDefaultSuffixes, "", Expect::Zero},
        {L"", "a.txt", Expect::Size},
        {L"", "a.", Expect::Crc},
        {L"dat,数据", "存档.数据", Expect::Crc},
        {L"dat,数据", "存档.数", Expect::Crc},
        {L"dat", "存档.数据", Expect::Size},
    };
    const std::string data = Pattern(300);
    for (const TypeCase& c : cases) {
        launcher::SetChecksumSuffixes(c.suffixes);
        int32_t expected = c.expect == Expect::Crc    ? Crc(data)
                           : c.expect == Expect::Size ? static_cast<int32_t>(data.size())
                                                      : 0;
        // The program's paths from UTF-8 texts (a narrow text is in the "ANSI" code page on
        // Windows).
        EXPECT_EQ(ComputeChecksum(launcher::PathFromUtf8(c.path), data.data(), data.size(), false),
                  expected)
            << c.path;
    }
}

TEST_F(ChecksumTest, FileTypesGetCrcOrSize) {
    const std::string content = Pattern(5000);
    WriteFile(dir / "hashdict.txt", content);
    WriteFile(dir / "GameFrame.swf", content);
    WriteFile(dir / "icon.png", content);
    WriteFile(dir / "empty.png", "");
    WriteFile(dir / "empty.txt", "");
    EXPECT_EQ(FileChecksum(dir / "hashdict.txt"), Crc(content));
    EXPECT_EQ(FileChecksum(dir / "GameFrame.swf"), Crc(content));
    EXPECT_EQ(FileChecksum(dir / "icon.png"), 5000);
    EXPECT_EQ(FileChecksum(dir / "empty.png"), 0);
    EXPECT_EQ(FileChecksum(dir / "empty.txt"), 0);
}

TEST_F(ChecksumTest, BufferIsUsedOnlyWhenItHoldsBytes) {
    WriteFile(dir / "res.txt", "on disk");
    const std::string buffer = "in memory";
    EXPECT_EQ(ComputeChecksum(dir / "res.txt", buffer.data(), buffer.size(), false), Crc(buffer));
    EXPECT_EQ(ComputeChecksum(dir / "res.txt", buffer.data(), 0, false), Crc("on disk"));
    EXPECT_EQ(ComputeChecksum(dir / "res.txt", nullptr, buffer.size(), false), Crc("on disk"));
    EXPECT_EQ(ComputeChecksum(dir / "gone.txt", buffer.data(), buffer.size(), false), Crc(buffer));
}

TEST_F(ChecksumTest, MissingOrUnreadableFilesHaveChecksumZero) {
    std::filesystem::create_directory(dir / "folder.txt");
    std::filesystem::create_directory(dir / "folder.png");
    std::vector<std::filesystem::path> paths = {dir / "missing.txt", dir / "missing.png",
                                                dir / "folder.txt", dir / "folder.png"};
    for (const char* name : {"locked.txt", "locked.png"}) {
        WriteFile(dir / name, "secret");
        if (MakeUnreadable(dir / name)) {
            paths.push_back(dir / name);
        }
    }
    for (const auto& path : paths) {
        EXPECT_EQ(FileChecksum(path, false), 0) << path;
        EXPECT_EQ(FileChecksum(path, true), 0) << path;
    }
}

// A cached file carries its head scrambled; with unscramble its checksum is that of the
// content as published, whatever its size.
TEST_F(ChecksumTest, UnscrambleRestoresTheHeadOfTheFirstBlockOnly) {
    const size_t sizes[] = {0, 3, 4, 7, 255, 256, 257, 260, 1023, 1024, 1025, 1030, 3000};
    for (size_t size : sizes) {
        const std::string original = Pattern(size);
        const std::string stored = Scrambled(original);
        WriteFile(dir / "cached.swf", stored);
        EXPECT_EQ(FileChecksum(dir / "cached.swf", true), Crc(original)) << size;
        EXPECT_EQ(FileChecksum(dir / "cached.swf", false), Crc(stored)) << size;
        if (size < 4) {
            EXPECT_EQ(stored, original) << size;
        } else {
            EXPECT_NE(FileChecksum(dir / "cached.swf", true), FileChecksum(dir / "cached.swf"))
                << size;
        }
    }
}

// A record trusts the CRC it holds for a file whose stamp is unchanged (the file is not read:
// a CRC written into the record by hand is believed), for the same form only, and never once
// the file has changed. Damaged lines are skipped.
TEST_F(ChecksumTest, RecordKeepsTheCrcOfAnUnchangedFileForTheNextStart) {
    using launcher::ContentCrcCache;
    ContentCrcCache& cache = ContentCrcCache::Instance();
    const auto movie = dir / "movie.swf";
    const auto other = dir / "other.swf";
    const auto record = dir / "game.checksums";
    const std::string content = Pattern(5000);
    WriteFile(movie, content);
    WriteFile(other, "other");
    cache.RememberWritten(movie, static_cast<uint32_t>(Crc(content)), false);
    ASSERT_TRUE(cache.SaveRecord(record, {movie, other}));
    std::string text = testing_support::ReadFile(record);
    ASSERT_EQ(text.find("other.swf"), std::string::npos) << "never checked, so not recorded";
    ASSERT_EQ(std::stoul(text.substr(0, 8), nullptr, 16), static_cast<uint32_t>(Crc(content)));

    // Another start: the record, with a CRC the file does not have, and damaged lines.
    cache.Forget(movie);
    WriteFile(record, "zz\n1234abcd 7 1 2 3 4 5 " + movie.string() + "\n" + "deadbeef" +
                          text.substr(8) + "00000001 0 1 2\n");
    cache.LoadRecord(record);
    constexpr auto kRecorded = static_cast<int32_t>(0xdeadbeefu);
    EXPECT_TRUE(launcher::FileMatchesChecksum(movie, kRecorded, false));
    EXPECT_FALSE(launcher::FileMatchesChecksum(movie, kRecorded, true)) << "other form: read";
    EXPECT_EQ(FileChecksum(movie, true), Crc(Scrambled(content)));

    // Rewritten in place with the same size: read again.
    const std::string changed = Pattern(5001).substr(1);
    WriteFile(movie, changed);
    EXPECT_EQ(FileChecksum(movie), Crc(changed));
}

// A file's head is kept only beside the CRC of its unscrambled content under the same stamp,
// and goes with that CRC: a new CRC, a forgotten file or a changed stamp leaves no head behind.
TEST_F(ChecksumTest, HeadIsKeptOnlyWithTheCrcOfTheSameFileAsItIs) {
    using launcher::ContentCrcCache;
    using launcher::kScrambledHeadBytes;
    ContentCrcCache& cache = ContentCrcCache::Instance();
    const auto movie = dir / "head.swf";
    WriteFile(movie, Pattern(20000));
    launcher::platform::FileStamp stamp;
    {
        launcher::platform::UniqueFile file(
            launcher::platform::FileOpen(movie, launcher::platform::FileAccess::kNone, &stamp));
        ASSERT_TRUE(file.IsOpen());
    }
    const std::string head = Pattern(kScrambledHeadBytes);
    std::string found(kScrambledHeadBytes, '\0');
    auto headFound = [&] { return cache.FindHead(movie, stamp, found.data()); };

    cache.Forget(movie);
    cache.RememberHead(movie, stamp, head.data());
    EXPECT_FALSE(headFound()) << "no CRC to keep it with";

    cache.RememberWritten(movie, 1, false);
    cache.RememberHead(movie, stamp, head.data());
    EXPECT_FALSE(headFound()) << "the CRC of the scrambled form";

    cache.RememberWritten(movie, 1, true);
    cache.RememberHead(movie, stamp, head.data());
    ASSERT_TRUE(headFound());
    EXPECT_EQ(found, head);
    launcher::platform::FileStamp changed = stamp;
    changed.changedNs += 1;
    EXPECT_FALSE(cache.FindHead(movie, changed, found.data()));

    cache.RememberWritten(movie, 2, true);
    EXPECT_FALSE(headFound()) << "a new CRC drops the head";
    cache.RememberHead(movie, stamp, head.data());
    cache.Forget(movie);
    EXPECT_FALSE(headFound());
}

TEST(ScrambleHead, XorsLittleEndianWordsWithTheProductKey) {
    std::array<unsigned char, 20> bytes{};
    launcher::ScrambleHead(bytes.data(), bytes.size());
    const std::array<unsigned char, 20> expected = {
        0x63, 0x4f, 0x8c, 0x4f, 0xec, 0x10, 0x03, 0x3c, 0x1d, 0x03,
        0xfd, 0x9d, 0xa1, 0x37, 0x64, 0x29, 0x63, 0x4f, 0x8c, 0x4f,  // word 4 uses key 0 again
    };
    EXPECT_EQ(bytes, expected);
}

TEST(ScrambleHead, LeavesBytesPastTheLastWholeWord) {
    const std::string original = Pattern(40);
    const size_t lengths[] = {0, 1, 3, 4, 5, 7, 8, 33};
    for (size_t length : lengths) {
        std::string bytes = original;
        launcher::ScrambleHead(bytes.data(), length);
        size_t whole = length / 4 * 4;
        EXPECT_EQ(bytes.substr(whole), original.substr(whole)) << length;
        if (whole > 0) {
            EXPECT_NE(bytes.substr(0, whole), original.substr(0, whole)) << length;
        }
        launcher::ScrambleHead(bytes.data(), length);
        EXPECT_EQ(bytes, original) << length;
    }
}

}  // namespace
